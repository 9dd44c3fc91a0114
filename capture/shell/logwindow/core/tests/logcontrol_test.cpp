// The log window's logic: it records through the real recorder, relays the recorder's events to the
// main window, and runs its buttons as the operator expects.
#include "capture/shell/logwindow/core/tests/logwindowfixture.h"

#include "platform/errors/raisederror.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/general/cbderr.h"
#include "shared/logtypes/chardwareline.h"

namespace logwindowtest {
namespace {

// Drives a LogControl by emitting its recorder's signals, changing stream and log settings or
// calling the button handlers, then checks the display struct and what the parent double recorded.
// Results are checked straight after the emit or click, so the tests rely on the handlers running
// synchronously. The parent's lists and counters accumulate, which is why a test clears a list
// just before the step it wants to check. Time moves only when a test runs or advances the clock,
// and message boxes are answered by a caption set beforehand.
class LogControlTest : public LogWindowFixture {};

// Follows one log from start through recording to a confirmed stop, comparing whole call lists so
// that an extra call or a changed order fails.
TEST_F(LogControlTest, RecordButtonStartsAndStopsTheLogThroughTheRealRecorder)
{
    CLogRecorder& r = *control->Logger();
    // Enabling the service itself makes calls on the parent, so it comes before the list is
    // cleared and stays out of the start sequence checked below.
    r.Log()->setZIREnabled(true);
    parent.calls.clear();
    control->RecordClicked();
    ASSERT_TRUE(r.Stream()->Running);
    EXPECT_EQ(parent.calls,
              QStringList({QStringLiteral("AudioEngineRegisterLog(1,1)"),
                           QStringLiteral("ZIRAddService(STUDIO-SVC,svcpw,Default Message in use)"),
                           QStringLiteral("UpdateMonitorList()"), QStringLiteral("SendRemoteAccessMessage(Log 1 started)")}));
    // A reference to the control's live state: the checks after the stop read the new values
    // through it without fetching it again.
    const LogControlDisplay& d = control->display();
    EXPECT_EQ(d.recordPicture, QStringLiteral("enstop"));
    EXPECT_EQ(d.recordTip, QStringLiteral("Stop Logging"));
    EXPECT_EQ(d.statusIcon, QStringLiteral("LOG_ENABLED"));
    EXPECT_EQ(d.statusTip, QStringLiteral("Running OK"));
    EXPECT_EQ(d.statusTag, QStringLiteral("2"));
    EXPECT_EQ(parent.activityNotes, 1);

    EXPECT_EQ(parent.device(1)->Status(), statusRunning);
    // One entry for the registered log; it must be gone again after the stop.
    EXPECT_EQ(parent.logDevice.size(), 1u);
    // The clock starts at 10:00:05, so 70 seconds end at 10:01:15.
    run(70);   // past the first segment boundary at 10:01
    // 8000 x 2 x 4 = 64000 bytes, four seconds of 8000 Hz mono 16-bit audio: a low floor for 70
    // seconds of recording. History and error list are printed on failure to show why nothing was
    // written.
    EXPECT_GT(wavBytes(1), 8000 * 2 * 4) << control->display().history.join(QLatin1Char('\n')).toStdString() << parent.errorList.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(parent.monitorBytes, 0);
    EXPECT_GT(d.leftLevel, 0);
    EXPECT_EQ(d.leftLevel, d.rightLevel);   // mono, both channels: one mean on both meters

    // The question is asked inside RecordClicked, so the answer has to be in place before the
    // click.
    answerBoxes(QStringLiteral("Stop the Log"));
    parent.calls.clear();
    control->RecordClicked();
    EXPECT_FALSE(r.Stream()->Running);
    ASSERT_EQ(boxes.size(), 1);
    // The default button is the one that keeps the log running; stopping takes a deliberate
    // choice.
    EXPECT_EQ(boxes.first(), QStringLiteral("Are you sure you want to stop logging Studio 1 | Stop the Log|default:"
                                            "Don't Stop the Log |  | 48"));
    // The service goes by the name it was added under, not the log's name.
    EXPECT_EQ(parent.calls, QStringList({QStringLiteral("AudioEngineUnRegisterLog(1)"),
                                         QStringLiteral("ZIRRemoveService(STUDIO-SVC)"),
                                         QStringLiteral("SendRemoteAccessMessage(Log 1 stopped)"),
                                         QStringLiteral("UpdateMonitorList()")}));
    EXPECT_EQ(d.recordPicture, QStringLiteral("enrecord"));
    EXPECT_EQ(d.recordTip, QStringLiteral("Start Logging"));
    EXPECT_EQ(d.statusTip, QStringLiteral("Log Stopped"));
    // The last level before the stop was above zero, so the meters have to be cleared by the stop
    // itself.
    EXPECT_EQ(d.leftLevel, 0);
    EXPECT_EQ(d.rightLevel, 0);
    EXPECT_TRUE(d.dlsText.isEmpty());
    EXPECT_TRUE(parent.logDevice.empty());
    EXPECT_EQ(parent.device(1)->Status(), statusTerminated);
    EXPECT_TRUE(d.history.last().endsWith(QStringLiteral(" Arvo Stopped")));
}

// A declined stop must leave no trace on the parent: no unregistering, no service removal, no
// message.
TEST_F(LogControlTest, StopQuestionAnsweredWithTheDefaultLeavesTheLogRunning)
{
    control->RecordClicked();
    ASSERT_TRUE(control->Logger()->Stream()->Running);
    answerBoxes(QStringLiteral("Don't Stop the Log"));
    parent.calls.clear();
    control->RecordClicked();
    EXPECT_TRUE(control->Logger()->Stream()->Running);
    EXPECT_TRUE(parent.calls.isEmpty());
    // One note for the start and one for the declined stop: the click counts as operator activity
    // whatever the answer.
    EXPECT_EQ(parent.activityNotes, 2);
}

// A start the recorder refuses is shown to the operator as an error, not put through the start
// sequence.
TEST_F(LogControlTest, RefusedStartReachesDisplayErrorWithTheLogNameInFront)
{
    // Device number 0 means no sound card is assigned, which makes the recorder refuse to start.
    control->Logger()->Stream()->setSoundCardDevNum(0);
    control->RecordClicked();
    EXPECT_FALSE(control->Logger()->Stream()->Running);
    ASSERT_EQ(parent.errors.size(), 1);
    EXPECT_EQ(parent.errors.first(), QStringLiteral("(Studio 1) There is no wavein device set for this logger"));
    EXPECT_EQ(parent.activityNotes, 0);   // nothing else happens after a failed start
}

// The recorder is already running when registration fails, so the error is caught around the
// handler and listed instead of undoing the start.
TEST_F(LogControlTest, AFailedRegistrationOnTheAudioEngineReachesTheErrorList)
{
    parent.failRegister = true;
    control->RecordClicked();
    EXPECT_TRUE(control->Logger()->Stream()->Running);   // the recorder runs; the operator is told
    // The text in front of the colon names the handler that failed; comparing the whole list also
    // proves the error is listed once.
    EXPECT_EQ(parent.errorList, QStringList{QStringLiteral("frmLogControl.StartRecordEngine: ERROR: 9 (Subscript out of range)")});
    EXPECT_TRUE(parent.errors.isEmpty());
}

// The rows depend on their order: clock advances add up and the time of the last problem mail is
// kept in the control from row to row. Row two comes 1800 s after the first mail and is held back;
// row three comes 1800 + 1801 = 3601 s after it and mails again. Row four is 3700 s later still,
// so only the disabled length check stops its mail.
TEST_F(LogControlTest, NonFatalErrorsMailOncePerHourAndAlwaysReachHistoryAndErrorList)
{
    struct Case {
        const char* name;
        qint32 number;
        bool closing;
        bool lengthCheckOff;
        qint64 advanceFirst;   // seconds before this error
        const char* mailTitle;  // "" when no mail
    };
    const Case cases[] = {
        {"first problem mails", 0, false, false, 0, "Arvo Capture v4 Logging Problem"},
        {"second within the hour does not", 0, false, false, 1800, ""},
        {"after the hour again", 0, false, false, 1801, "Arvo Capture v4 Logging Problem"},
        {"length check off: no mail", 0, false, true, 3700, ""},
        {"no hardware for the alarm", LogControl::kNoHardwareForAlarm, false, false, 0,
         "Arvo Capture v4 Configuration Error"},
        {"other numbers only listed", 42, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        parent.closing = c.closing;
        parent.lengthCheckDisabled = c.lengthCheckOff;
        // The table is in seconds, the clock takes milliseconds.
        platform::Clock::advance(c.advanceFirst * 1000);
        parent.mails.clear();
        parent.errorList.clear();
        CBDErr err;
        err.LoadInfo(c.number, QStringLiteral("test"), QStringLiteral("Segment short\r\nby 3 s"));
        emit control->Logger()->NonFatalError(err);
        if (*c.mailTitle) {
            ASSERT_EQ(parent.mails.size(), 1u) << c.name;
            EXPECT_EQ(parent.mails[0].title, QString::fromLatin1(c.mailTitle)) << c.name;
            // An empty recipient addresses the administrators.
            EXPECT_TRUE(parent.mails[0].recipient.isEmpty()) << c.name;
            // The mail body has the error's line break turned into an HTML one, while history and
            // error list below keep the raw CR LF. The alarm case sends a fixed notice instead of
            // the error's text.
            if (c.number == 0)
                EXPECT_EQ(parent.mails[0].body, QStringLiteral("Segment short<br />by 3 s")) << c.name;
            else
                EXPECT_TRUE(parent.mails[0].body.startsWith(QStringLiteral("This server is configured"))) << c.name;
        } else {
            EXPECT_TRUE(parent.mails.empty()) << c.name;
        }
        EXPECT_EQ(parent.errorList, QStringList{QStringLiteral("Segment short\r\nby 3 s")}) << c.name;
        EXPECT_TRUE(control->display().history.last().endsWith(QStringLiteral("Segment short\r\nby 3 s"))) << c.name;
    }
    // Once closing is confirmed nothing at all happens.
    parent.closing = true;
    // The list still holds the last row's error and must be emptied for the check below to mean
    // anything.
    parent.errorList.clear();
    const int lines = control->display().history.size();
    CBDErr err;
    err.LoadInfo(0, QStringLiteral("test"), QStringLiteral("late"));
    emit control->Logger()->NonFatalError(err);
    EXPECT_TRUE(parent.errorList.isEmpty());
    EXPECT_EQ(control->display().history.size(), lines);
}

// The comparison is case-sensitive: "ADMIN" becomes the empty recipient, whereas "admin" is passed
// on unchanged like an ordinary address.
TEST_F(LogControlTest, SendEmailGoesToTheAdministratorsOnlyForExactlyADMIN)
{
    const struct {
        const char* recipient;
        const char* expected;
    } cases[] = {{"ADMIN", ""}, {"admin", "admin"}, {"ops@example.org", "ops@example.org"}};
    for (const auto& c : cases) {
        parent.mails.clear();
        emit control->Logger()->SendEmail(QString::fromLatin1(c.recipient), QStringLiteral("subject"), QStringLiteral("body"));
        ASSERT_EQ(parent.mails.size(), 1u);
        EXPECT_EQ(parent.mails[0].recipient, QString::fromLatin1(c.expected)) << c.recipient;
        EXPECT_EQ(parent.mails[0].title, QStringLiteral("subject"));
    }
}

TEST_F(LogControlTest, HistoryKeepsTheNewest2000LinesWithTheirTime)
{
    for (int i = 1; i <= 2001; ++i)
        control->Logger()->AddToEventHistory(QStringLiteral("line %1").arg(i));
    const QStringList& h = control->display().history;
    ASSERT_EQ(h.size(), 2000);
    // The clock stands still during the loop, so the first and last lines carry the same time.
    EXPECT_EQ(h.first(), QStringLiteral("10:00:05 line 2"));
    EXPECT_EQ(h.last(), QStringLiteral("10:00:05 line 2001"));
}

// Levels arrive as fractions and are shown as 0 to 100. With one channel and mode 2 both meters
// show the mean, (0.2 + 0.6) / 2 = 0.4, shown as 40; with two channels or another mode each side
// keeps its own value. A level of 0.004 is 0.4 percent and shows as 0.
TEST_F(LogControlTest, LevelsAreMeanedOnlyForOneChannelInBothMode)
{
    const struct {
        qint16 channels;
        qint16 mode;
        double left, right;
        int shownLeft, shownRight;
    } cases[] = {
        {1, 2, 0.2, 0.6, 40, 40},
        {1, 0, 0.2, 0.6, 20, 60},
        {2, 2, 0.25, 0.5, 25, 50},
        {2, 0, 1.0, 0.004, 100, 0},
    };
    for (const auto& c : cases) {
        control->Logger()->Stream()->setChannels(c.channels);
        control->Logger()->Stream()->setChannelMode(c.mode);
        emit control->Logger()->AudioLevelUpdateEvent(c.left, c.right);
        EXPECT_EQ(control->display().leftLevel, c.shownLeft) << c.channels << "/" << c.mode;
        EXPECT_EQ(control->display().rightLevel, c.shownRight) << c.channels << "/" << c.mode;
    }
}

// Device numbers count from 1 over the parent's two devices, so 0 and 3, just outside that range,
// both give the unassigned label.
TEST_F(LogControlTest, SoundCardLabelAndMovingARunningLogToItsNewDevice)
{
    const struct {
        qint16 device;
        const char* label;
    } cases[] = {{0, "No Soundcard Assigned"}, {1, "Virtual In 1"}, {2, "Virtual In 2"}, {3, "No Soundcard Assigned"}};
    for (const auto& c : cases) {
        // Emitting the signal by hand changes the label but not the stream's own device, which is
        // still 1 when recording starts below.
        emit control->Logger()->SoundCardChange(c.device);
        EXPECT_EQ(control->display().device, QString::fromLatin1(c.label)) << c.device;
    }
    control->RecordClicked();
    ASSERT_TRUE(control->Logger()->Stream()->Running);
    parent.calls.clear();
    // Here the stream's setter raises the change while the log runs. The log has to leave the old
    // device before it registers on the new one, hence the order in the expected calls.
    control->Logger()->Stream()->setSoundCardDevNum(2);
    EXPECT_EQ(parent.calls, QStringList({QStringLiteral("AudioEngineUnRegisterLog(1)"),
                                         QStringLiteral("AudioEngineRegisterLog(1,2)")}));
    EXPECT_FALSE(control->display().recordEnabled);   // runnable, but running
    // Its only log has moved away, so the first device is shut down.
    EXPECT_EQ(parent.device(1)->Status(), statusTerminated);
    EXPECT_NE(parent.device(2)->Status(), statusTerminated);
    // The size after the move is the baseline; growth beyond it can only come from the second
    // device.
    const qint64 before = wavBytes(1);
    run(70);
    EXPECT_GT(wavBytes(1), before);   // the log goes on recording from the second device
}

// These signals carry a reference that the handler fills in, so the sender has its answer as soon
// as the emit returns. The starting value of -1 shows that it was really written.
TEST_F(LogControlTest, BufferLengthAnswersComeFromTheDevicesRecordControl)
{
    qint32 bytes = -1;
    emit control->Logger()->GetBufferLength(bytes);
    EXPECT_EQ(bytes, 16000);
    double seconds = -1;
    emit control->Logger()->GetBufferLengthSecs(seconds);
    // 16000 bytes / (8000 samples x 1 channel x 2 bytes) = 1 second.
    EXPECT_DOUBLE_EQ(seconds, 1.0);   // 16000 bytes of 8000 Hz mono 16-bit
    // Without a sound card the caller's value stays as it was.
    control->Logger()->Stream()->setSoundCardDevNum(0);
    seconds = 7.5;
    emit control->Logger()->GetBufferLengthSecs(seconds);
    EXPECT_DOUBLE_EQ(seconds, 7.5);
    // A device without a record control raises in the main window: the value stays, nothing escapes.
    parent.deviceNames << QStringLiteral("Virtual In 3");
    control->Logger()->Stream()->setSoundCardDevNum(2);
    bytes = 5;
    parent.recorderOf = nullptr;
    TestLogControlParent bare;
    // This parent has no devices added, so asking it for a buffer length raises; the handler turns
    // that into an error list entry on the same parent.
    control->setParentForm(&bare);
    EXPECT_NO_THROW(emit control->Logger()->GetBufferLength(bytes));
    EXPECT_EQ(bytes, 5);
    ASSERT_EQ(bare.errorList.size(), 1);
    EXPECT_EQ(bare.errorList.first(), QStringLiteral("frmLogControl.GetBufferLength: ERROR: 9 (Subscript out of range)"));
    // The control keeps a plain pointer to its parent and outlives the local one, so the fixture's
    // parent must be put back before this scope ends.
    control->setParentForm(&parent);
}

// Only status 1 adds the hint to the tip, and the tag holds the raw number even for an unknown
// status. The last row relies on the one before it: status 7 leaves the icon alone, so it still
// shows what status 2 set.
TEST_F(LogControlTest, DisplayStatusTable)
{
    const struct {
        qint32 status;
        const char* icon;
        const char* tip;
    } cases[] = {
        {-1, "LOG_DISABLED", "Off"},
        {0, "LOG_PROBLEM", "Off"},
        {1, "LOG_WARN", "Off (click to clear)"},
        {2, "LOG_ENABLED", "Off"},
        {7, "LOG_ENABLED", "Off"},   // unknown: the icon stays
    };
    for (const auto& c : cases) {
        control->SetDisplayStatus(c.status, QStringLiteral("Off"));
        EXPECT_EQ(control->display().statusIcon, QString::fromLatin1(c.icon)) << c.status;
        EXPECT_EQ(control->display().statusTip, QString::fromLatin1(c.tip)) << c.status;
        EXPECT_EQ(control->display().statusTag, QString::number(c.status));
    }
}

TEST_F(LogControlTest, LogicLinesListAndLineActivity)
{
    CLog& log = *control->Logger()->Log();
    for (int index : {0, 2, 115, 203}) {
        auto line = log.HardwareLines(index);
        line->setIsLogged(true);
        line->setDescription(QStringLiteral("line %1").arg(index));
    }
    log.setHWLinesChecked(4);
    // The list is rebuilt here, so descriptions and logged flags have to be set first.
    control->LayoutForm();
    const LogControlDisplay& d = control->display();
    EXPECT_FALSE(d.logicVisible);   // no card configured
    ASSERT_EQ(d.logicItems.size(), 4);
    EXPECT_EQ(d.logicItems[2].index, 115);
    EXPECT_EQ(d.logicItems[2].text, QStringLiteral("line 115"));
    HardwareAPI::Unit(2).CardType = 3;
    control->LayoutForm();
    EXPECT_TRUE(d.logicVisible);
    // The line number is a position in the shown list counted from 1, not the log's index: 2
    // selects logicItems[1].
    control->SetLineActive(2, 0, true);
    EXPECT_TRUE(d.logicItems[1].selected);
    control->SetLineActive(2, 0, false);
    EXPECT_FALSE(d.logicItems[1].selected);
    // Outside the list: only a debug line.
    for (qint16 line : {qint16(0), qint16(5), qint16(-1), qint16(300)})
        EXPECT_NO_THROW(control->SetLineActive(line, 0, true));
    // With no lines checked, activity is ignored even though the list still holds its four items.
    log.setHWLinesChecked(0);
    control->SetLineActive(1, 0, true);
    EXPECT_FALSE(d.logicItems[0].selected);
}

// The hours are divided by 24 and shown with at most two decimals, without trailing zeros: 36 / 24
// = 1.5, 25 / 24 = 1.0417 shown as 1.04, and 1008 / 24 = 42 without a fraction.
TEST_F(LogControlTest, DurationAndSpaceLabels)
{
    const struct {
        qint32 hours;
        const char* shown;
    } cases[] = {{1008, "42 Days"}, {36, "1.5 Days"}, {1, "0.04 Days"}, {25, "1.04 Days"}};
    // The expected texts use a decimal point, which another default locale could replace with a
    // comma.
    QLocale::setDefault(QLocale::c());
    for (const auto& c : cases) {
        control->Logger()->Log()->setDeleteHours(c.hours);
        emit control->Logger()->PeriodChange();
        EXPECT_EQ(control->display().duration, QString::fromLatin1(c.shown)) << c.hours;
        EXPECT_FALSE(control->display().space.isEmpty());
    }
}

// Both limits are excluded. The setter throws before it stores anything, so a refused value must
// leave the previous one in force.
TEST_F(LogControlTest, ZIRTimeOutTakesOnlyValuesBetween0And3600)
{
    const struct {
        double value;
        bool taken;
    } cases[] = {{0, false}, {3600, false}, {-1, false}, {3599, true}, {0.5, true}, {10, true}};
    for (const auto& c : cases) {
        const double before = control->ZIRTimeOut();
        try {
            control->setZIRTimeOut(c.value);
            EXPECT_TRUE(c.taken) << c.value;
            EXPECT_EQ(control->ZIRTimeOut(), c.value);
        } catch (const RaisedError& e) {
            EXPECT_FALSE(c.taken) << c.value;
            EXPECT_EQ(e.Description, QStringLiteral("ZIRTimeOut must be between 0 and 3600"));
            EXPECT_EQ(e.Source, QStringLiteral("frControl.ZIRTimeOut"));
            EXPECT_EQ(control->ZIRTimeOut(), before);
        }
    }
}

// A lock switches off the record, settings and automatic-start controls together, and lifting it
// brings all three back.
TEST_F(LogControlTest, LockAndEnabledStatesOfTheControls)
{
    const LogControlDisplay& d = control->display();
    EXPECT_TRUE(d.logEnabled);
    emit control->Logger()->LockLog(true);
    EXPECT_TRUE(control->LogLocked());
    EXPECT_FALSE(d.recordEnabled);
    EXPECT_FALSE(d.settingsEnabled);
    EXPECT_FALSE(d.autostartEnabled);
    emit control->Logger()->LockLog(false);
    EXPECT_TRUE(d.recordEnabled);
    EXPECT_TRUE(d.autostartEnabled);
    EXPECT_TRUE(d.settingsEnabled);    // the main window opens the settings dialog
    control->Logger()->Stream()->setEnabled(false);
    EXPECT_FALSE(d.logEnabled);
    EXPECT_TRUE(d.settingsEnabled);    // a disabled log is brought back through the main window
    // A window loaded while the system is locked starts locked.
    parent.locked = true;
    LogControl second;
    // The second control has its own recorder and gets no LockLog signal, so the lock can only
    // come from asking the parent during Load.
    second.Load(&parent);
    EXPECT_TRUE(second.LogLocked());
    EXPECT_EQ(second.display().statusTip, QStringLiteral("Has not been run yet"));
}

// The handler receives the box's new state rather than toggling, and the shown tick has to agree
// with the setting after each click.
TEST_F(LogControlTest, AutostartBoxWritesTheSettingAndTheEventTicksTheBox)
{
    control->AutostartClicked(true);
    EXPECT_TRUE(control->Logger()->Stream()->AutoStart());
    EXPECT_TRUE(control->display().autostartChecked);
    EXPECT_EQ(parent.activityNotes, 1);
    control->AutostartClicked(false);
    EXPECT_FALSE(control->display().autostartChecked);
}

// Acts as an already open settings dialog and writes each request down as text, so a test can
// compare both the requests and their order. The shown flag decides whether the control treats it
// as visible; closing is only recorded.
class FakeSettingsForm : public ILogSettingsForm {
public:
    explicit FakeSettingsForm(qint16 n) : m_n(n) {}
    QStringList calls;
    bool shown = true;
    qint16 logNum() const override { return m_n; }
    bool isShown() const override { return shown; }
    void DisableTab(int t) override { calls << QStringLiteral("DisableTab(%1)").arg(t); }
    void EnableTab(int t) override { calls << QStringLiteral("EnableTab(%1)").arg(t); }
    void closeForm() override { calls << QStringLiteral("close"); }
    void showModeless(QWidget*) override { calls << QStringLiteral("show"); }

private:
    qint16 m_n;
};

// Walks through the settings button's choices in turn. A disabled log goes to AddNewLog even with
// the wizard flag set, and the wizard in turn is preferred to a dialog that is already open.
TEST_F(LogControlTest, SettingsButtonRoads)
{
    FakeSettingsForm form(1);
    CStream& stream = *control->Logger()->Stream();
    int busy = 0;
    // Counts up when work begins and down when it ends, so a final 0 means every begin had its
    // end.
    QObject::connect(control.get(), &LogControl::busyChanged, [&](bool b) { busy += b ? 1 : -1; });

    control->SettingsClicked();                 // no dialog open: a new one
    EXPECT_EQ(parent.settingsRoads, QStringList{QStringLiteral("OpenLogSettings(1)")});
    parent.settingsForms[1] = &form;
    control->SettingsClicked();                 // the open one is shown again
    EXPECT_EQ(form.calls, QStringList{QStringLiteral("show")});
    parent.editWizard = true;
    stream.setSoundCardDevNum(-1);
    // Switched on beforehand so that the click has something to clear when there is no sound card.
    stream.setAutoStart(true);
    parent.settingsRoads.clear();
    control->SettingsClicked();
    EXPECT_EQ(parent.settingsRoads, QStringList{QStringLiteral("EditLogWizard(Studio 1)")});
    EXPECT_FALSE(stream.AutoStart());            // no sound card: no automatic start
    stream.setEnabled(false);
    control->SettingsClicked();
    EXPECT_EQ(parent.callsStartingWith(QStringLiteral("AddNewLog")), QStringList{QStringLiteral("AddNewLog(1,false,true)")});
    // One note for each of the four settings clicks, whichever road was taken.
    EXPECT_EQ(parent.activityNotes, 4);
    EXPECT_EQ(busy, 0);

    // A running log locks pages 0 and 3 of a shown dialog until it stops; a hidden one is closed.
    stream.setEnabled(true);
    // A start needs an enabled log and a real device, and the steps above took both away.
    stream.setSoundCardDevNum(1);
    form.calls.clear();
    control->RecordClicked();
    answerBoxes(QStringLiteral("Stop the Log"));
    control->RecordClicked();
    // The first two calls come from the start and the last two from the stop.
    EXPECT_EQ(form.calls, QStringList({QStringLiteral("DisableTab(0)"), QStringLiteral("DisableTab(3)"),
                                       QStringLiteral("EnableTab(0)"), QStringLiteral("EnableTab(3)")}));
    form.calls.clear();
    form.shown = false;
    // Called directly, so the closing of a hidden dialog is tested without starting the recorder
    // again.
    control->StartVisLog();
    EXPECT_EQ(form.calls, QStringList{QStringLiteral("close")});
}

TEST_F(LogControlTest, RecorderQuestionsAndSettingsEventsReachTheParent)
{
    WaveFormatRecord format;
    emit control->Logger()->GetRecordFormat(format);
    EXPECT_EQ(format, parent.recordFormat);
    // Starts as true so that the false below proves the parent's answer was written.
    bool autoStartEnabled = true;
    emit control->Logger()->AutoStartEnabledGet(autoStartEnabled);
    EXPECT_FALSE(autoStartEnabled);
    parent.calls.clear();
    control->Logger()->Log()->setZIRServicePassword(QStringLiteral("newpw"));
    control->Logger()->Log()->setZIREnabled(true);
    // Looks for single calls instead of comparing the whole list, since changing a setting may
    // cause several. The password change is addressed by the service's name.
    EXPECT_TRUE(parent.calls.contains(QStringLiteral("ZIRChangeServicePassword(STUDIO-SVC,newpw)"))) << parent.calls.join(QLatin1Char(';')).toStdString();
    EXPECT_TRUE(parent.calls.contains(QStringLiteral("ZIRUpdateSettings()")));
    EXPECT_TRUE(control->display().dlsVisible);
    // The label must follow the setting's own change event; nothing here asks for a new layout.
    control->Logger()->Log()->setName(QStringLiteral("Renamed"));
    EXPECT_EQ(control->display().name, QStringLiteral("Renamed"));
}

}  // namespace
}  // namespace logwindowtest
