// The "Client Settings" tab of the log settings dialog.
#include "capture/logsettings/windows/logsettingsclienttab.h"

#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/windows/logsettingswidgets.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/logmodel/clog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the form for a log's network paths and the client's period limits, and moves its values
// between the controls and a LogSettingsValues. Load fills the controls and Collect reads them
// back as plain text, without parsing the hour fields or checking the paths. Edits of the log path
// go through setClientLogPath, which marks a change only while the shared Work().loading is false,
// so whoever fills the tab has to hold that flag set. AltCommentChosen and ShowApplied let outside
// code update the paths when a comments folder is picked or an Apply has finished.
LogSettingsClientTab::LogSettingsClientTab(LogSettingsWork& work, QWidget* parent) : LogSettingsTab(work, parent)
{
    setObjectName(QStringLiteral("tabClientSettings"));
    auto* v = new QVBoxLayout(this);
    auto* frame1 = new QGroupBox(QStringLiteral("Client Access Paths (UNC or mapped network paths)"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    auto* g = new QGridLayout(frame1);
    lblClientLogPath = LogSettingsWidgets::pathLabel(frame1);
    lblClientLogPath->setObjectName(QStringLiteral("lblClientLogPath"));
    cmdChooseClientPath = LogSettingsWidgets::pictureButton(QStringLiteral("Browse for the Log's Share path"), frame1);
    lblClientAltCommentLoc = LogSettingsWidgets::pathLabel(frame1);
    lblClientAltCommentLoc->setObjectName(QStringLiteral("lblClientAltCommentLoc"));
    cmdChooseClientAltLoc =
        LogSettingsWidgets::pictureButton(QStringLiteral("Browse for the Log's Alternate Comment Share Path"), frame1);
    cmdDeleteClientAltComment = LogSettingsWidgets::pictureButton(QStringLiteral("Delete the Alternate Comment Share path"),
                                                                  frame1, ThemeIcons::kDelete);
    g->addWidget(new QLabel(QStringLiteral("Log Folder:"), frame1), 0, 0);
    g->addWidget(lblClientLogPath, 0, 1);
    g->addWidget(cmdChooseClientPath, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Alt. Comment Folder:"), frame1), 1, 0);
    g->addWidget(lblClientAltCommentLoc, 1, 1);
    g->addWidget(cmdChooseClientAltLoc, 1, 2);
    g->addWidget(cmdDeleteClientAltComment, 1, 3);
    auto* network = new QGroupBox(this);
    network->setObjectName(QStringLiteral("fraNetwork"));
    auto* n = new QGridLayout(network);
    chkAllowRemote = new QCheckBox(QStringLiteral("Allow the client to change the logging periods"), network);
    txtLegalMin = new QLineEdit(network);
    txtLegalMin->setObjectName(QStringLiteral("txtLegalMin"));
    // Key presses for this field pass through eventFilter first, which keeps out characters other
    // than digits.
    txtLegalMin->installEventFilter(this);
    txtMaxAllowed = new QLineEdit(network);
    txtMaxAllowed->setObjectName(QStringLiteral("txtMaxAllowed"));
    n->addWidget(chkAllowRemote, 0, 0, 1, 2);
    n->addWidget(new QLabel(QStringLiteral("Minimum required logging period (hours): "), network), 1, 0);
    n->addWidget(txtLegalMin, 1, 1);
    n->addWidget(new QLabel(QStringLiteral("Maximum allowed logging period (hours):"), network), 2, 0);
    n->addWidget(txtMaxAllowed, 2, 1);
    v->addWidget(frame1);
    v->addWidget(network);
    v->addStretch();

    // Ticking the box changes which fields can be edited, so their state is updated along with the
    // report of the edit.
    connect(chkAllowRemote, &QCheckBox::toggled, this, [this] {
        allowRemoteClicked();
        Work().Touch();
    });
    connect(txtMaxAllowed, &QLineEdit::textChanged, this, [this] { Work().Touch(); });
    connect(cmdChooseClientPath, &QToolButton::clicked, this, &LogSettingsClientTab::chooseClientLogPath);
    connect(cmdChooseClientAltLoc, &QToolButton::clicked, this, &LogSettingsClientTab::chooseClientAltCommentLoc);
    connect(cmdDeleteClientAltComment, &QToolButton::clicked, this, [this] {
        lblClientAltCommentLoc->clear();
        cmdDeleteClientAltComment->setEnabled(false);
    });
}

void LogSettingsClientTab::Load(const LogSettingsValues& v)
{
    // A path of blanks alone counts as no path, so there is nothing to delete.
    cmdDeleteClientAltComment->setEnabled(!v.clientAltCommentLoc.trimmed().isEmpty());
    chkAllowRemote->setChecked(v.allowRemote);
    // Needed besides setChecked, which emits toggled only when the state changes: a box that is
    // already clear and is loaded as clear would leave the two hour fields enabled.
    allowRemoteClicked();
    txtLegalMin->setText(v.legalMin);
    txtMaxAllowed->setText(v.maxAllowed);
    // Goes through the setter, which leaves clientPathChanged alone as long as the caller has
    // Work().loading set.
    setClientLogPath(v.clientLogPath);
    lblClientAltCommentLoc->setText(v.clientAltCommentLoc);
}

void LogSettingsClientTab::Collect(LogSettingsValues& v) const
{
    v.clientLogPath = lblClientLogPath->text();
    v.clientAltCommentLoc = lblClientAltCommentLoc->text();
    v.allowRemote = chkAllowRemote->isChecked();
    v.legalMin = txtLegalMin->text();
    v.maxAllowed = txtMaxAllowed->text();
}

// A share path that is already there is kept when a folder is chosen, since the operator may have
// set it by hand; only an empty one gets a proposal. On a computer named STUDIO1, a folder whose
// last part is Notes gives \\STUDIO1\Arvo Comments\Notes. The proposal is built from names alone,
// with no check that such a share exists.
void LogSettingsClientTab::AltCommentChosen(const QString& folder)
{
    if (folder.isEmpty()) {
        lblClientAltCommentLoc->clear();
        cmdDeleteClientAltComment->setEnabled(false);
    } else if (lblClientAltCommentLoc->text().isEmpty()) {
        lblClientAltCommentLoc->setText(QStringLiteral("\\\\") + SystemInformation::ComputerName() +
                                        QStringLiteral("\\Arvo Comments\\") + FileSystem::FileNameOf(folder));
    }
}

// A null clientAltCommentLoc leaves the comments path as shown, while a pointer to an empty string
// clears it.
void LogSettingsClientTab::ShowApplied(const QString& clientLogPath, const QString* clientAltCommentLoc)
{
    // The previous value is put back rather than false, so a call made during a load does not end
    // the loading state early.
    const bool loading = Work().loading;
    Work().loading = true;   // a computed path is no edit of the operator's
    setClientLogPath(clientLogPath);
    Work().loading = loading;
    if (clientAltCommentLoc)
        lblClientAltCommentLoc->setText(*clientAltCommentLoc);
}

// The period limits matter only when clients may change the periods. Their text stays while they
// are disabled, and Collect still returns it.
void LogSettingsClientTab::allowRemoteClicked()
{
    txtLegalMin->setEnabled(chkAllowRemote->isChecked());
    txtMaxAllowed->setEnabled(chkAllowRemote->isChecked());
}

// Setting the text already shown does nothing, so choosing the same folder again is no change.
// During a load the label is updated but neither the flag nor Touch follows.
void LogSettingsClientTab::setClientLogPath(const QString& text)
{
    if (lblClientLogPath->text() == text)
        return;
    lblClientLogPath->setText(text);
    if (Work().loading)
        return;
    Work().flags.clientPathChanged = true;
    Work().Touch();
}

void LogSettingsClientTab::chooseClientLogPath()
{
    const QString folder = ShellDialogs::BrowseForFolder(
        this, QStringLiteral("Choose the publicly accessible path to the log location"), lblClientLogPath->text());
    // An empty result means the operator cancelled, and the old path stays.
    if (folder.isEmpty())
        return;
    // The folder is checked by comparing the GUID in its settings file with that of the log being
    // edited. This catches a share that leads to another log's folder. Without a recorder or a log
    // the expected GUID is empty.
    CLogRecorder* recorder = Work().Recorder();
    const QString guid = recorder && recorder->Log() ? recorder->Log()->GUID() : QString();
    const QString found = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("GUID"), QString(),
                                                        CLog::SettingsFilePath(folder));
    // A mismatch only asks for confirmation. Yes takes the folder all the same, and any other
    // answer keeps the old path.
    if (found != guid &&
        MsgBox(QStringLiteral("The specified path does not contain this log!\r\nAre you sure you want to continue?"),
               vbYesNo | vbExclamation) != vbYes)
        return;
    setClientLogPath(folder);
}

void LogSettingsClientTab::chooseClientAltCommentLoc()
{
    // With no path set yet, browsing starts at this computer's own network name, because clients
    // need a network path rather than a local one.
    const QString start = lblClientAltCommentLoc->text().isEmpty()
                              ? QStringLiteral("\\\\") + SystemInformation::ComputerName()
                              : lblClientAltCommentLoc->text();
    const QString folder = ShellDialogs::BrowseForFolder(
        this, QStringLiteral("Choose the publicly accessible path to the alternate comment location"), start);
    if (folder.isEmpty())
        return;
    lblClientAltCommentLoc->setText(folder);
    cmdDeleteClientAltComment->setEnabled(true);
}

bool LogSettingsClientTab::eventFilter(QObject* watched, QEvent* event)
{
    // Judges the text a key press would enter. "7" goes through, while "a" or "-" is swallowed by
    // returning true. Arrow keys carry no text and Backspace carries 0x08, below 0x20, so both
    // reach the field.
    if (watched == txtLegalMin && event->type() == QEvent::KeyPress) {
        const QString t = static_cast<QKeyEvent*>(event)->text();
        const bool printable = !t.isEmpty() && t.at(0).unicode() >= 0x20;
        if (printable && !(t.size() == 1 && t.at(0).isDigit()))
            return true;   // digits and editing keys only
    }
    return LogSettingsTab::eventFilter(watched, event);
}
