// The capture program's About box: version texts, the support links, the system information
// button and the logo that plays the program's sound.
#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class LogoSound;
class QLabel;
class QPushButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    // programFolder: where the logo sound is looked for (the program's folder unless given).
    explicit frmAbout(QWidget* owner = nullptr, const QString& programFolder = QString());
    ~frmAbout() override;

    QLabel* picLogo = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QLabel* lblSupportEmailDesc = nullptr;
    QLabel* lblSupportEmail = nullptr;
    QLabel* lblSupportDesc = nullptr;
    QLabel* lblSupportWeb = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

    QString SoundFile() const { return m_soundFile; }
    LogoSound& Sound() { return *m_sound; }
    // The output device the logo sound plays on (-1: the first).
    void setSoundDevice(int id) { m_soundDevice = id; }

    void lblSupportEmail_Click();
    void lblSupportWeb_Click();
    void picLogo_Click();
    // Starts the system information program for window (its pointer back to the default once the
    // start is answered), or says it is unavailable; nothing waits for the start.
    static void StartSysInfo(QWidget* window);

    // Where the links go: the desktop's handler unless a test sets its own.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);
    static bool OpenUrl(const QUrl& url);

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LogoSound* m_sound = nullptr;
    QString m_soundFile;
    int m_soundDevice = -1;
};
