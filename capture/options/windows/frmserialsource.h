// "Serial Source Properties": one serial text source, edited in place on OK.
#pragma once

#include "capture/options/core/cserialsource.h"

#include <QDialog>

#include <memory>

// Declares a dialog that fills its widgets from a shared source and writes them back into that
// same object on OK. Callers set the source, call run() and then read Cancelled.
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmSerialSource : public QDialog {
    Q_OBJECT
public:
    // `pluginFolder`: where the decoders are listed from (empty: beside the serial control).
    explicit frmSerialSource(QWidget* owner = nullptr, const QString& pluginFolder = QString());
    ~frmSerialSource() override;

    // Starts true and is cleared by ok() after closing, so a dialog that was never shown counts as
    // cancelled.
    bool Cancelled = true;
    std::shared_ptr<CSerialSource> SerialSource() const { return m_source; }
    // Fills the fields at once, so it belongs before run(). Null leaves them as they are.
    void setSerialSource(std::shared_ptr<CSerialSource> source);

    QLabel* lblName = nullptr;
    QLineEdit* txtName = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cboPortType = nullptr;
    // Index 0 is the COM frame and 1 the network frame, matching the rows of cboPortType.
    QFrame* fraPortSettings[2] = {nullptr, nullptr};
    QLabel* lblCommPort = nullptr;
    QComboBox* cboCOM = nullptr;
    QLabel* lblCommSettings = nullptr;
    QLineEdit* txtComPortSettings = nullptr;
    QLabel* lblHandshaking = nullptr;
    QComboBox* cboHandshake = nullptr;
    QRadioButton* optTCPOut = nullptr;
    QLabel* lblIPAddress = nullptr;
    QLineEdit* txtIPAddr = nullptr;
    QLabel* lblTCPOutPort = nullptr;
    QLineEdit* txtTCPOutPort = nullptr;
    QRadioButton* optTCPIn = nullptr;
    QLabel* lblTCPInPort = nullptr;
    QLineEdit* txtTCPInPort = nullptr;
    QLabel* lblDecoder = nullptr;
    QComboBox* cboDecoder = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    bdSerial* Lineloom1 = nullptr;

    // The refusal of a TCP port text, "" for a number from 1 to 65535.
    static QString CheckPort(const QString& text);

    // While a function is set, run() calls it instead of exec(), in all instances.
    static void setRunner(std::function<void(frmSerialSource&)> runner);
    void run();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void portTypeChanged();
    void optionChanged();
    void ok();

    // Shared with the caller, who sees the changes as soon as ok() has made them.
    std::shared_ptr<CSerialSource> m_source;
};
