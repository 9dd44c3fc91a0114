// The options window's grid editor: one text box laid over a description cell of a hardware unit's
// line grid. Enter or leaving the box writes the text to every selected line, Escape drops it; while
// it shows, Enter and Escape are the box's and not the window's OK and Cancel.
#pragma once

#include <QObject>

#include <functional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

class OptionsGridEditor : public QObject {
    Q_OBJECT
public:
    OptionsGridEditor(QWidget* window, QPushButton* okButton);

    QLineEdit* txtInput() const { return m_box; }
    bool IsOpen() const;
    // Shows the box over the description cell of `row`, holding `text`; `commit` takes the edit.
    void Open(QTableWidget* grid, int row, const QString& text, std::function<void(const QString&)> commit);
    void Commit();
    void Cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_box = nullptr;
    QPushButton* m_ok = nullptr;
    QTableWidget* m_grid = nullptr;
    std::function<void(const QString&)> m_commit;
};
