// The "General" tab of the log settings dialog.
#include "capture/logsettings/windows/logsettingsgeneraltab.h"

#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/core/logsettingsloader.h"
#include "capture/logsettings/windows/logsettingswidgets.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/windows/namecombobox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/logmodel/clogperiods.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>

// Builds the form for a log's name, folders, sound card, segment length and channels, and keeps
// the change flags in the shared Work() up to date. Load fills the controls and Collect reads them
// back, except for the channel count, which lives in Work().channels because its label only
// displays it. Folder changes go through setPathLabel, which raises a flag only when the text
// differs and Work().loading is false. Lock, Unlock and ProcessorActivity decide which controls
// can be used while the log records or the log processor works on it. Other parts of the dialog
// learn of changes through the signals AltCommentChosen, TotalsChanged and LogRenamed.
LogSettingsGeneralTab::LogSettingsGeneralTab(LogSettingsWork& work, QWidget* parent) : LogSettingsTab(work, parent)
{
    setObjectName(QStringLiteral("tabGeneral"));
    auto* f = new QGridLayout(this);
    txtLogName = new QLineEdit(this);
    txtLogName->setObjectName(QStringLiteral("txtLogName"));
    txtLogDescription = new QLineEdit(this);
    txtLogDescription->setObjectName(QStringLiteral("txtLogDescription"));
    lblLogPath = LogSettingsWidgets::pathLabel(this);
    lblLogPath->setObjectName(QStringLiteral("lblLogPath"));
    Label30 = new QLabel(QStringLiteral("Log Folder:"), this);
    Label30->setObjectName(QStringLiteral("Label30"));
    cmdChooseLogPath = LogSettingsWidgets::pictureButton(QStringLiteral("Browse for Log Path"), this);
    lblAltCommentLoc = LogSettingsWidgets::pathLabel(this);
    lblAltCommentLoc->setObjectName(QStringLiteral("lblAltCommentLoc"));
    lblAltCommentLocDesc = new QLabel(QStringLiteral("Alt. Comment Folder:"), this);
    cmdChooseAltCommentLoc = LogSettingsWidgets::pictureButton(QStringLiteral("Browse for Alternate Comment Path"), this);
    cmdDeleteAltComment =
        LogSettingsWidgets::pictureButton(QStringLiteral("Delete Alternate Comment Path"), this, ThemeIcons::kDelete);
    cboSoundCard = new NameComboBox(this);
    cboSoundCard->setObjectName(QStringLiteral("cboSoundCard"));
    cboSegmentCount = new QComboBox(this);
    cboSegmentCount->setObjectName(QStringLiteral("cboSegmentCount"));
    lblRecordSpace = new QLabel(this);
    lblRecordSpace->setObjectName(QStringLiteral("lblRecordSpace"));
    lblChannels = new QLabel(this);
    lblChannels->setObjectName(QStringLiteral("lblChannels"));
    cmdChangeLogQuality = new QPushButton(QStringLiteral("Change "), this);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter could then switch the
    // channels by accident.
    cmdChangeLogQuality->setAutoDefault(false);
    cboChannelMode = new QComboBox(this);
    cboChannelMode->setObjectName(QStringLiteral("cboChannelMode"));
    // The order matters: Load and Collect use the index itself as the channel mode, so Left is 0,
    // Right 1 and Both 2.
    cboChannelMode->addItems({QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Both")});

    // The last widget placed in a row advances r, so a new row must keep its r++ on its last item.
    int r = 0;
    f->addWidget(new QLabel(QStringLiteral("Log Name:"), this), r, 0);
    f->addWidget(txtLogName, r++, 1, 1, 3);
    f->addWidget(new QLabel(QStringLiteral("Description:"), this), r, 0);
    f->addWidget(txtLogDescription, r++, 1, 1, 3);
    f->addWidget(Label30, r, 0);
    f->addWidget(lblLogPath, r, 1, 1, 2);
    f->addWidget(cmdChooseLogPath, r++, 3);
    f->addWidget(lblAltCommentLocDesc, r, 0);
    f->addWidget(lblAltCommentLoc, r, 1);
    f->addWidget(cmdChooseAltCommentLoc, r, 2);
    f->addWidget(cmdDeleteAltComment, r++, 3);
    f->addWidget(new QLabel(QStringLiteral("Sound Card to record from:"), this), r, 0);
    f->addWidget(cboSoundCard, r++, 1, 1, 3);
    f->addWidget(new QLabel(QStringLiteral("Segment Length (Minutes):"), this), r, 0);
    f->addWidget(cboSegmentCount, r, 1);
    auto* size = new QHBoxLayout;
    size->addWidget(new QLabel(QStringLiteral("Segment Size:"), this));
    size->addWidget(lblRecordSpace);
    size->addWidget(new QLabel(QStringLiteral("Mb"), this));
    f->addLayout(size, r++, 2, 1, 2);
    auto* channels = new QFrame(this);
    channels->setFrameShape(QFrame::StyledPanel);
    auto* cl = new QHBoxLayout(channels);
    cl->addWidget(lblChannels);
    cl->addWidget(cmdChangeLogQuality);
    cl->addWidget(cboChannelMode);
    f->addWidget(channels, r++, 0, 1, 4);
    f->setRowStretch(r, 1);
    // Filled before the signals are connected, so that adding the items does not count as an edit
    // or emit TotalsChanged.
    fillLists();

    connect(txtLogName, &QLineEdit::textChanged, this, [this] {
        if (!Work().loading)
            Work().flags.logNameChanged = true;
        Work().Touch();
    });
    txtLogName->installEventFilter(this);
    connect(txtLogDescription, &QLineEdit::textChanged, this, [this] { Work().Touch(); });
    connect(cmdChooseLogPath, &QToolButton::clicked, this, [this] { chooseFolder(lblLogPath); });
    connect(cmdChooseAltCommentLoc, &QToolButton::clicked, this, [this] { chooseFolder(lblAltCommentLoc); });
    // Deleting goes through setPathLabel to raise altCommentChanged, then reports an empty folder,
    // which receivers take as a deletion.
    connect(cmdDeleteAltComment, &QToolButton::clicked, this, [this] {
        setPathLabel(lblAltCommentLoc, QString());
        cmdDeleteAltComment->setEnabled(false);
        emit AltCommentChosen(QString());
    });
    connect(cmdChangeLogQuality, &QPushButton::clicked, this, [this] {
        // Switches between 2 and 1; a value other than 2 becomes 2.
        Work().channels = Work().channels == 2 ? 1 : 2;
        showChannels();
    });
    connect(cboSegmentCount, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        SegmentChanged();
        Work().Touch();
    });
}

void LogSettingsGeneralTab::fillLists()
{
    // Each item carries its number of segments per hour as data, which SegmentChanged and Collect
    // read instead of the text.
    for (const auto& c : LogSettingsLoader::SegmentChoices())
        cboSegmentCount->addItem(QLatin1String(c.text), c.segments);
    // Adding the first item to an empty combo box selects it, so the selection is cleared again
    // until Load sets the stored one.
    cboSegmentCount->setCurrentIndex(-1);
    // This entry must come first: index 0 means no card, and device n then sits at index n, so the
    // stored index needs no conversion.
    cboSoundCard->addName(QStringLiteral("No card assigned"));
    const QStringList cards = Work().host.WaveInDeviceNames();
    if (cards.isEmpty())
        cboSoundCard->setEnabled(false);
    for (int n = 1; n <= cards.size(); ++n)
        cboSoundCard->addName(QStringLiteral("%1 (%2)").arg(n).arg(cards[n - 1]));
}

// The caller must hold Work().loading set for the whole call. Otherwise filling in the name and
// the folders would raise logNameChanged, logPathChanged and altCommentChanged as if the operator
// had typed them.
void LogSettingsGeneralTab::Load(const LogSettingsValues& v)
{
    cmdDeleteAltComment->setEnabled(!v.altCommentLoc.trimmed().isEmpty());
    if (Work().Running())
        Lock();
    // The stored card may no longer exist. With two devices the list has indexes 0 to 2, so a
    // stored 5 becomes 2 and a negative value becomes 0.
    cboSoundCard->setCurrentIndex(std::clamp(v.soundCardIndex, 0, cboSoundCard->count() - 1));
    cboChannelMode->setCurrentIndex(v.channelMode);
    Work().channels = v.channels;
    showChannels();
    // A change of index runs SegmentChanged, which works out the segment size from Work().periods,
    // so the outputs must be in place before this call.
    cboSegmentCount->setCurrentIndex(LogSettingsLoader::SegmentChoiceIndex(v.segmentsPerHour));
    txtLogName->setText(v.logName);
    setPathLabel(lblLogPath, v.logPath);
    setPathLabel(lblAltCommentLoc, v.altCommentLoc);
    ProcessorActivity(Work().host.ActiveLogNumber());   // after the folder labels it reads
    txtLogDescription->setText(v.description);
}

void LogSettingsGeneralTab::Collect(LogSettingsValues& v) const
{
    v.logName = txtLogName->text();
    v.description = txtLogDescription->text();
    v.logPath = lblLogPath->text();
    v.altCommentLoc = lblAltCommentLoc->text();
    // A combo box without a selection reports -1, which is stored as 0: no card here, and Left for
    // the channel mode below.
    v.soundCardIndex = std::max(0, cboSoundCard->currentIndex());
    v.channelMode = std::max(0, cboChannelMode->currentIndex());
    v.channels = qint16(Work().channels);
    // No selection gives 0 segments per hour, a value the caller has to expect.
    v.segmentsPerHour = cboSegmentCount->currentIndex() < 0 ? 0 : cboSegmentCount->currentData().toInt();
}

// Greys the folders, the segment length and the channel mode, which must not change under a
// recording. The name, the description and the sound card are left as they are.
void LogSettingsGeneralTab::Lock()
{
    for (QWidget* w : std::initializer_list<QWidget*>{cboChannelMode, cboSegmentCount, lblLogPath, cmdChooseLogPath,
                                                      lblAltCommentLoc, cmdChooseAltCommentLoc, cmdDeleteAltComment,
                                                      Label30, lblAltCommentLocDesc})
        w->setEnabled(false);
}

void LogSettingsGeneralTab::Unlock()
{
    CLogRecorder* recorder = Work().Recorder();
    // The recorder's stream, when there is one, tells the real channel count; the dialog's working
    // value stands in for it otherwise.
    const int channels = recorder && recorder->Stream() ? recorder->Stream()->Channels() : Work().channels;
    // Choosing a side makes sense only for a mono log, so a stereo log keeps this disabled even
    // when unlocked.
    cboChannelMode->setEnabled(channels == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{cboSegmentCount, lblLogPath, cmdChooseLogPath, lblAltCommentLoc,
                                                      cmdChooseAltCommentLoc, Label30, lblAltCommentLocDesc})
        w->setEnabled(true);
    // Left out of the list above because it also needs a path to delete.
    cmdDeleteAltComment->setEnabled(!lblAltCommentLoc->text().trimmed().isEmpty());
}

void LogSettingsGeneralTab::ProcessorActivity(int activeLogNumber)
{
    const bool running = Work().Running();
    // Number 0 means the processor is idle, so it must not match a log, even one whose number is
    // 0.
    const bool active = activeLogNumber != 0 && activeLogNumber == Work().logNum;
    // The log folder can be changed only when neither recording nor processing uses it. For log 3
    // at rest, a report of 3 disables the chooser and a later report of 5 or 0 enables it again.
    const bool locked = running || active;
    cmdChooseLogPath->setEnabled(!locked);
    Label30->setEnabled(!locked);
    // The folders the log processor works in are greyed while it is on this log; once it has gone
    // (idle, or on another log) a log that does not record gets them back. A recording log keeps
    // them as its recording lock left them.
    if (active || !running) {
        for (QWidget* w : std::initializer_list<QWidget*>{lblLogPath, lblAltCommentLoc, lblAltCommentLocDesc,
                                                          cmdChooseAltCommentLoc})
            w->setEnabled(!active);
        cmdDeleteAltComment->setEnabled(!active && !lblAltCommentLoc->text().trimmed().isEmpty());
    }
}

// Shows the space one segment takes, adding up the first period of each output, and reports new
// totals even when no length is chosen.
void LogSettingsGeneralTab::SegmentChanged()
{
    const int index = cboSegmentCount->currentIndex();
    if (index < 0) {
        lblRecordSpace->clear();
    } else {
        // n is segments per hour, so 4 gives 15 minutes, or 900 seconds for DataSize. A format of
        // 176,400 bytes per second then needs 158,760,000 bytes, shown as 151.41 Mb with two
        // decimals in the user's locale.
        const int n = cboSegmentCount->itemData(index).toInt();
        const float minutes = 60.0f / float(n);
        double bytes = 0;
        // Outputs that are null or have no format for the first period add nothing.
        for (const auto& output : Work().periods)
            if (output && output->Period(0))
                bytes += output->Period(0)->DataSize(minutes * 60.0f);
        lblRecordSpace->setText(QLocale().toString(bytes / 1048576.0, 'f', 2));
    }
    emit TotalsChanged();
}

void LogSettingsGeneralTab::showChannels()
{
    lblChannels->setText(Work().channels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    cboChannelMode->setEnabled(Work().channels == 1);
}

// Text equal to what is shown returns at once, so picking the same folder again raises no flag.
// Each folder has a flag of its own, which lets Apply tell which one moved.
void LogSettingsGeneralTab::setPathLabel(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    if (Work().loading)
        return;
    if (label == lblLogPath) {
        Work().flags.logPathChanged = true;
        Work().Touch();
    } else if (label == lblAltCommentLoc) {
        Work().flags.altCommentChanged = true;
    }
}

void LogSettingsGeneralTab::chooseFolder(QLabel* target)
{
    const bool logFolder = target == lblLogPath;
    const QString prompt =
        logFolder ? QStringLiteral("Select a new log folder") : QStringLiteral("Choose the alternate comment location");
    // Browsing starts at the current folder. With no comments folder set it starts beside the log:
    // for D:\Logs\Main that is D:\Logs.
    const QString start = logFolder || !lblAltCommentLoc->text().isEmpty() ? target->text()
                                                                            : FileSystem::ParentFolder(lblLogPath->text());
    const QString folder = ShellDialogs::BrowseForFolder(this, prompt, start);
    if (folder.isEmpty())
        return;
    setPathLabel(target, folder);
    // Runs even if the same comments folder was picked again, so receivers can still offer a share
    // path for it.
    if (!logFolder) {
        cmdDeleteAltComment->setEnabled(true);
        emit AltCommentChosen(folder);
    }
}

// Reports a rename once, when the name field loses focus, instead of at each key. The text on
// entry is remembered: going from "Main" to "Main 2" emits LogRenamed with both names, while
// typing and restoring "Main" emits nothing. The events still go on to the field.
bool LogSettingsGeneralTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtLogName) {
        if (event->type() == QEvent::FocusIn) {
            m_oldLogName = txtLogName->text();
        } else if (event->type() == QEvent::FocusOut && txtLogName->text() != m_oldLogName) {
            emit LogRenamed(m_oldLogName, txtLogName->text());
        }
    }
    return LogSettingsTab::eventFilter(watched, event);
}
