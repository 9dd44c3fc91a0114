// "Email Address": one administrator's display name and address. The outcome is Tag: "OK" or
// "CANCEL" (the close box leaves neither).
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class frmEmailAddress : public QDialog {
    Q_OBJECT
public:
    explicit frmEmailAddress(QWidget* owner = nullptr);

    QLabel* lblDisplay = nullptr;
    QLineEdit* txtDisplay = nullptr;
    QLabel* lblAddress = nullptr;
    QLineEdit* txtAddress = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QString Tag;

    // The outcome as the setup wizard reads it: "OK" or "CANCEL".
    QString Result() const { return Tag == QLatin1String("OK") ? Tag : QStringLiteral("CANCEL"); }

    // Fills the fields for an edit and disables OK until something changes.
    void setEntry(const QString& display, const QString& address);

    // The refusal of the fields, "" when OK may close the dialog.
    static QString CheckFields(const QString& display, const QString& address);

    // Lets tests answer the modal show (the dialog is filled; the runner presses its buttons).
    static void setRunner(std::function<void(frmEmailAddress&)> runner);
    // Shows the dialog modally (or through the runner).
    void run();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ok();
};
