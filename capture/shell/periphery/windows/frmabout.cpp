// The About box.
#include "capture/shell/periphery/windows/frmabout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QLabel>

#include "capture/shell/periphery/core/aboutinfo.h"
#include "capture/shell/periphery/core/logosound.h"
#include "capture/shell/periphery/core/programversion.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/themeicons.h"
#include "platform/widgetry/windows/twipform.h"
#include "platform/widgetry/windows/twips.h"
#include "shared/general/capturefolders.h"
#include "shared/general/sysinfo.h"

namespace {
// Builds and runs the About box: a dialog of fixed size, laid out in twips and filled with the
// texts of ProgramVersion. The logo and the two link labels are plain labels, so eventFilter turns
// mouse releases on them into the _Click methods. Links go through OpenUrl to the opener kept
// here, one for the whole process, or to the desktop when none is set. The constructor looks up
// the logo's sound, picLogo_Click plays it, and done, closeEvent and the destructor stop it.
frmAbout::UrlOpener& opener()
{
    static frmAbout::UrlOpener o;
    return o;
}
QLabel* label(Twips::TwipForm* form, QWidget* parent, const QRect& twips, const QString& text = QString())
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    form->place(l, twips);
    return l;
}
// Gives only the look of a link. A click does nothing until the constructor installs the event
// filter and eventFilter knows the label.
QLabel* linkLabel(Twips::TwipForm* form, QWidget* parent, const QRect& twips, const QString& text)
{
    QLabel* l = label(form, parent, twips, text);
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}
QPixmap logoPicture()
{
    // Same 540 twips as the rectangle of picLogo, so the picture fills its label without scaling.
    return ThemeIcons::programIcon().pixmap(Twips::toPixels(540), Twips::toPixels(540));
}
}  // namespace

frmAbout::frmAbout(QWidget* owner, const QString& programFolder) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* form = new Twips::TwipForm(this);
    form->fixSize(QSize(6120, 4440));
    // Made before anything can close the box, since closeEvent, done and the destructor use it
    // without a null check.
    m_sound = new LogoSound(this);

    picLogo = new QLabel(this);
    picLogo->setObjectName(QStringLiteral("picLogo"));
    form->place(picLogo, QRect(240, 240, 540, 540));
    picLogo->setPixmap(logoPicture());
    picLogo->installEventFilter(this);
    lblTitle = label(form, this, QRect(1050, 240, 4800, 480));
    QFont titleFont = lblTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblVersion = label(form, this, QRect(1050, 780, 4800, 225));
    lblDescription = label(form, this, QRect(1050, 1125, 4800, 450));
    lblCopyright = label(form, this, QRect(1050, 1620, 4800, 255));
    lblDisclaimer = label(form, this, QRect(255, 2160, 4100, 1140),
                          QStringLiteral("Warning: this computer program is protected by copyright law and international "
                                         "treaties. Reproducing or distributing it, or any part of it, without "
                                         "permission is forbidden."));
    lblSupportEmailDesc = label(form, this, QRect(255, 3420, 1700, 255), QStringLiteral("Support e-mail:"));
    lblSupportEmail = linkLabel(form, this, QRect(2000, 3420, 3900, 255), ProgramVersion::SupportEmail());
    lblSupportDesc = label(form, this, QRect(255, 3780, 1700, 255), QStringLiteral("Support Website:"));
    lblSupportWeb = linkLabel(form, this, QRect(2000, 3780, 3900, 255), ProgramVersion::SupportWeb());
    lblSupportEmail->installEventFilter(this);
    lblSupportWeb->installEventFilter(this);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    form->place(line, QRect(90, 2040, 5940, 30));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    form->place(cmdOK, QRect(4560, 2280, 1380, 375));
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    form->place(cmdSysInfo, QRect(4560, 2760, 1380, 375));
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    // The hourglass until the program has started, or until just before the box says it did not.
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] {
        // The pointer set here is taken back by the callback in StartSysInfo, not by this handler.
        setCursor(Qt::WaitCursor);
        StartSysInfo(this);
    });

    // Form_Load.
    setWindowTitle(QStringLiteral("About ") + ProgramVersion::ProductName());
    lblVersion->setText(ProgramVersion::VersionText());
    lblCopyright->setText(ProgramVersion::LegalCopyright());
    lblTitle->setText(ProgramVersion::ProductName());
    lblDescription->setText(ProgramVersion::FileDescription());
    // An empty programFolder stands for the program's own folder; another value moves the search
    // for the sound there.
    const QString folder = programFolder.isEmpty() ? CaptureFolders::ProgramFolder() : programFolder;
    m_soundFile = AboutInfo::SoundFilePath(folder, QStringLiteral("Harvestor4"));
    if (AboutInfo::SoundFileLength(m_soundFile) > 0)
        picLogo->setCursor(Qt::PointingHandCursor);   // the logo's own pointer: it plays something
}

frmAbout::~frmAbout()
{
    // The sound object is a child of the dialog and is deleted only after this body has run, so it
    // can still be used here.
    m_sound->Stop();
}

void frmAbout::SetUrlOpener(UrlOpener o)
{
    // Takes effect for boxes already open as well; an empty opener goes back to the desktop.
    opener() = std::move(o);
}

bool frmAbout::OpenUrl(const QUrl& url)
{
    // Handed to the desktop as a URL, never to a shell.
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

void frmAbout::lblSupportEmail_Click()
{
    setCursor(Qt::WaitCursor);
    // Address and version are read back from the labels, so the mail names what the box shows.
    OpenUrl(AboutInfo::SupportMailUrl(lblSupportEmail->text(), ProgramVersion::ProductName(), lblVersion->text()));
    unsetCursor();
}

void frmAbout::lblSupportWeb_Click()
{
    setCursor(Qt::WaitCursor);
    OpenUrl(AboutInfo::SupportWebUrl(lblSupportWeb->text()));
    unsetCursor();
}

void frmAbout::picLogo_Click()
{
    // The length is asked again at each click, because the file may have gone or changed since the
    // constructor looked.
    if (AboutInfo::SoundFileLength(m_soundFile) > 0)
        m_sound->Play(m_soundFile, m_soundDevice);
}

void frmAbout::StartSysInfo(QWidget* window)
{
    // The window may be deleted before the callback runs. The QPointer is then null and the
    // pointer step is skipped, but a failed start is still reported.
    SysInfo::start(window, [window = QPointer<QWidget>(window)](bool started) {
        if (window)
            window->unsetCursor();
        if (!started)
            MsgBox(QStringLiteral("System Information Is Unavailable At This Time"), vbOKOnly);
    });
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // The type test must come first: only then is the cast to QMouseEvent valid. Other buttons do
    // nothing here.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lblSupportEmail)
            lblSupportEmail_Click();
        else if (watched == lblSupportWeb)
            lblSupportWeb_Click();
        else if (watched == picLogo)
            picLogo_Click();
    }
    // The event is passed on even after a click was handled, so the label still gets its release.
    return QDialog::eventFilter(watched, event);
}

void frmAbout::closeEvent(QCloseEvent* event)
{
    // For a visible box, QDialog::closeEvent goes on through reject() to done(), so Stop() runs
    // more than once on the way out and must allow that.
    m_sound->Stop();
    QDialog::closeEvent(event);
}

void frmAbout::done(int result)
{
    // OK and Escape reach this through accept() and reject(), so the sound ends with the box
    // whichever way it is dismissed.
    m_sound->Stop();
    QDialog::done(result);
}
