// The log settings dialog: loading, locks while the log records, the silence checks, in-place editing,
// OK, Cancel and the close box, keys, the formats tab's "No Audio" rule and the planner.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>

#include "capture/logsettings/core/tests/applytesthost.h"
#include "capture/options/core/cbackup.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/frmlogsettings.h"
#include "platform/widgetry/windows/namecombobox.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/logsettings/windows/uformateditor.h"
#include "capture/logsettings/windows/uloglength.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logtypes/cserial.h"
#include "testsupport/screenshots.h"
#include "testsupport/textfit.h"
#include "testsupport/testsandbox.h"

namespace {

// Each test runs the real dialog against one recorder whose log was saved to a temporary folder.
// SetUp prepares the log, the sound card table and the host, and open() then builds and shows the
// dialog. What a test wants loaded therefore has to be set on log(), stream() or the host before
// open(). Message boxes do not wait for a user: a handler notes text and title and takes the reply
// from a queue. Results are read from the dialog's widgets, its working copies and change flags,
// the live log, and the calls the host noted.
class WindowTest : public ::testing::Test {
protected:
    // Lies one level below the fresh temporary folder, so siblings such as "../Other" and
    // "../default.dir" stay inside that temporary folder too.
    QString folder;
    CLogRecorder recorder;
    // Its calls list is how the tests tell whether Apply or Cancel got as far as the host. Tests
    // clear the list just before the step they judge.
    applytest::TestHost host;
    QStringList boxes;          // every MsgBox text
    QStringList titles;         // and its title
    // Consumed from the front, one per box, so a test queues its replies in the order the boxes
    // will appear.
    std::deque<int> answers;    // MsgBox answers (OK when none is left)
    // Built with a reference to host, so it has to go before host does. TearDown resets it
    // explicitly.
    std::unique_ptr<frmLogSettings> dialog;

    // The live log, not the dialog's working copy. Comparing the two shows whether an edit has
    // been applied yet.
    std::shared_ptr<CLog> log() { return recorder.Log(); }
    std::shared_ptr<CStream> stream() { return recorder.Stream(); }

    void SetUp() override
    {
        // Two declared inputs, which with the "No card assigned" entry make three rows in the
        // sound card box. This has to precede open().
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp;in:ramp"));
        folder = testsupport::makeTempFolder(QStringLiteral("window")) + QStringLiteral("/L1");
        QDir().mkpath(folder);
        HardwareAPI::ResetTable();
        HardwareAPI::Unit(1).CardType = 1;
        // Two more lines than the dialog offers for a unit: 17 and 18 must be missing from the
        // loaded list.
        for (int line = 1; line <= 18; ++line)
            HardwareAPI::Unit(1).Lines[size_t(line)].Description = QStringLiteral("Line %1").arg(line);
        HardwareAPI::Unit(2).CardType = 1;
        HardwareAPI::Unit(2).Lines[12].Description = QStringLiteral("Studio mic");
        stream()->setLogNum(1);
        log()->setlogNum(1);
        log()->setName(QStringLiteral("Studio 1"));
        stream()->setLogPath(folder);
        stream()->DirLogPath = folder;
        stream()->setSoundCardDevNum(1);
        log()->setOutputFormatCount(2);
        log()->AudioFormat(0)->setFormatName(QStringLiteral("High"));
        log()->AudioFormat(1)->setFormatName(QStringLiteral("Low"));
        // All three periods of both formats start with audio, so any period found without audio
        // later was changed by the dialog.
        for (int p = 0; p < 3; ++p) {
            log()->AudioFormat(0)->setPeriod(p, AVAudio::ChooseAudioClass(aftWAV));
            log()->AudioFormat(1)->setPeriod(p, AVAudio::ChooseAudioClass(aftWAV));
        }
        // The hours are running totals from the moment of recording, while the dialog shows
        // lengths. 24, 48 and 96 thus mean periods of 24, 48 - 24 = 24 and 96 - 48 = 48 hours.
        log()->setStandardHours(24);
        log()->setArchiveHours(48);
        log()->setDeleteHours(96);
        log()->setSerialCount(1);
        auto s = std::make_shared<CSerial>();
        s->IsLogged = true;
        // The outer spaces matter: the grid shows the tags as stored, whereas the in-place editor
        // opens with them trimmed.
        s->ServiceTags = QStringLiteral("  NEWS  ");
        log()->setSerial(1, s);
        // Puts the log on disk, which makes this folder one that contains the log. The folder
        // browsing test depends on that to get no question.
        log()->SaveLog(folder, -1);
        host.recorders[1] = &recorder;
        // Two names give the serial grid two rows. The log has a source for the first alone, so
        // row 0 is marked and row 1 is not.
        host.serialNames = {QStringLiteral("Desk"), QStringLiteral("Studio")};
        host.directoryFile = folder + QStringLiteral("/../default.dir");
        // The handler is static and captures this fixture, so TearDown has to take it out before
        // the fixture is destroyed.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString& title) {
            boxes << prompt;
            titles << title;
            if (answers.empty())
                return 1;
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        // This kind of box is answered with a button's caption instead of a number, so it needs
        // its own handler.
        GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList&, const QString&, int) {
            return QStringLiteral("Leave As Is");
        });
    }

    void TearDown() override
    {
        // The dialog goes first, while the host, the recorder and the message handlers it may
        // still use are in place.
        dialog.reset();
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        // The runner set by the planner test refers to that test's local variables, so it must not
        // outlive the test.
        frmLogSettings::setPlannerRunner({});
        // The card table and the wave declarations are shared by the whole process; left as they
        // are, they would carry over into the next test.
        HardwareAPI::ResetTable();
        platform::WaveDevices::useDefaultDeclarations();
    }

    // Can be called again within a test. The new dialog is then constructed before the assignment
    // destroys the old one, so for a moment both exist.
    void open()
    {
        dialog = std::make_unique<frmLogSettings>(host);
        dialog->setlogNum(1);
        dialog->show();
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(WindowTest, LogIndexOutOfRangeRaisesAndKeepsTheOldValue)
{
    open();
    for (int bad : {0, 3, -1}) {
        try {
            dialog->setlogNum(qint16(bad));
            // Reached when setlogNum returns without raising, which would otherwise let the loop
            // pass unnoticed.
            ADD_FAILURE() << "no error for " << bad;
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, frmLogSettings::errLogIndex);
            EXPECT_EQ(e.Description, QStringLiteral("The specified log index is out of range (%1)").arg(bad));
        }
        // The refusal has to come before the number is stored: after each failed call the dialog
        // still belongs to log 1.
        EXPECT_EQ(dialog->logNum(), 1);
    }
}

TEST_F(WindowTest, LoadingFillsTheTabs)
{
    log()->setNumLogSegmentsPerHour(20);
    // Stored in tenths of a second: 25 has to appear as "2.5" in the period box.
    log()->setSDPeriod(25);
    open();
    EXPECT_EQ(dialog->tbsOptions()->currentIndex(), 0);
    EXPECT_EQ(dialog->tbsOptions()->count(), 8);
    EXPECT_EQ(dialog->txtLogName()->text(), QStringLiteral("Studio 1"));
    EXPECT_EQ(dialog->lblLogPath()->text(), folder);
    EXPECT_EQ(dialog->cboSegmentCount()->currentIndex(), -1);   // 20 an hour is not in the list
    EXPECT_EQ(dialog->txtPeriod()->text(), QStringLiteral("2.5"));
    EXPECT_EQ(dialog->cboSoundCard()->count(), 3);
    EXPECT_EQ(dialog->cboSoundCard()->itemText(0), QStringLiteral("No card assigned"));
    // Archive hours less standard hours, 48 - 24, and not the stored total of 48.
    EXPECT_EQ(dialog->PeriodLength(1)->Value(), 24.0f);
    // Lines 1 to 16 of unit 1 and line 12 of unit 2 (key "111").
    QTreeWidgetItem* top = dialog->lstSelectedLogic()->topLevelItem(0);
    // An assertion that stops the test, since child(16) on the next line exists only if there are
    // 17 children: 16 from unit 1 and one from unit 2.
    ASSERT_EQ(top->childCount(), 17);
    EXPECT_EQ(top->child(16)->data(0, Qt::UserRole).toString(), QStringLiteral("111"));
    EXPECT_FALSE(dialog->picNoLogicBlanker()->isVisible());
    // The serial grid: the log's one source marked, its tags; the second source unmarked.
    ASSERT_EQ(dialog->grdSerial()->rowCount(), 2);
    EXPECT_EQ(dialog->grdSerial()->item(0, 0)->text(), QStringLiteral("\u2713"));
    EXPECT_EQ(dialog->grdSerial()->item(0, 2)->text(), QStringLiteral("  NEWS  "));
    EXPECT_TRUE(dialog->grdSerial()->item(1, 0)->text().isEmpty());
    // Filling the widgets sets off the same change signals as typing does, yet loading must leave
    // the change flags clear.
    EXPECT_FALSE(dialog->flags().logPathChanged || dialog->flags().periodsChanged || dialog->flags().logNameChanged);
    EXPECT_EQ(dialog->txtServicePass()->echoMode(), QLineEdit::Password);
    for (int t = 0; t < 8; ++t) {
        dialog->tbsOptions()->setCurrentIndex(t);
        testsupport::saveScreenshot(dialog.get(), QStringLiteral("logsettings"), QStringLiteral("tab%1").arg(t));
    }
}

// Every tab caption whole where the screen allows. At larger fonts on a screen too narrow for the
// tabs at the style's spacing (the desktop's larger fonts on a small display) the tabs close up;
// only with fonts so large that even that is wider than the screen does the strip scroll, the
// dialog staying on the screen.
TEST_F(WindowTest, TheTabStripFitsTheScreenAtAnyFont)
{
    open();
    const int screen = dialog->screen()->availableGeometry().width();
    QTabBar* bar = dialog->tbsOptions()->tabBar();
    // Asks the style anew at each call, because the spacing may change with the font.
    const auto spacing = [bar] { return bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar); };
    const int ownSpacing = spacing();
    EXPECT_FALSE(dialog->tbsOptions()->usesScrollButtons());
    EXPECT_GE(dialog->minimumWidth(), bar->sizeHint().width());
    const QFont font = dialog->font();
    bool closedUp = false;
    // Each scale applies to the original font, not to the previous result: a 10 point font would
    // become 12.5, 13, 13.5, 14 and 14.5 points.
    for (const double scale : {1.25, 1.3, 1.35, 1.4, 1.45}) {
        QFont larger = font;
        larger.setPointSizeF(font.pointSizeF() * scale);
        dialog->setFont(larger);
        testsupport::settleLayout(dialog.get());
        // Remembers whether any of the scales made the tabs close up. One is enough, as the scale
        // at which it happens depends on the screen's width.
        closedUp = closedUp || spacing() < ownSpacing;
        EXPECT_FALSE(dialog->tbsOptions()->usesScrollButtons()) << scale;
        EXPECT_LE(dialog->width(), screen) << scale;
        for (const testsupport::ClippedText& cut : testsupport::clippedTexts(dialog.get())) {
            // Clipped text elsewhere in the dialog is passed over here; this test judges the tab
            // captions alone.
            if (cut.widget.contains(QLatin1String("QTabBar")))
                ADD_FAILURE() << scale << ": \"" << cut.text.toStdString() << "\" " << cut.detail.toStdString();
        }
    }
    EXPECT_TRUE(closedUp) << "some of these fonts make the tabs at the style's spacing wider than the screen";
    QFont huge = font;
    huge.setPointSizeF(font.pointSizeF() * 1.8);
    dialog->setFont(huge);
    testsupport::settleLayout(dialog.get());
    // Precondition for the scrolling check: if the strip still fitted the screen at 1.8 times the
    // font, scroll buttons would not be called for.
    ASSERT_GT(bar->sizeHint().width(), screen);
    EXPECT_TRUE(dialog->tbsOptions()->usesScrollButtons());
    EXPECT_LE(dialog->minimumWidth(), screen);
    // Both measures have to be undone when the font shrinks again: no scroll buttons, and the tabs
    // back at the style's own spacing.
    dialog->setFont(font);
    testsupport::settleLayout(dialog.get());
    EXPECT_FALSE(dialog->tbsOptions()->usesScrollButtons());
    EXPECT_EQ(spacing(), ownSpacing);
}

// A declared PCM's name is one long word: the sound card box never widens the dialog for it; where
// it is cut its middle gives way to an ellipsis and its tip holds it whole, at any font.
TEST_F(WindowTest, ALongSoundCardNameIsCutInItsMiddleAndWholeInItsTip)
{
    const QString pcm = QStringLiteral("plughw:CARD=StudioInterfaceWithAVeryLongCardNameForTheMorningShow2024,DEV=0");
    // Replaces the declarations from SetUp and has to come before open(), which fills the box.
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp;in:alsa:") + pcm);
    open();
    // name() with the uncut text belongs to NameComboBox, so the plain combo box pointer is not
    // enough. itemText() returns the text as cut for display.
    NameComboBox* box = qobject_cast<NameComboBox*>(dialog->cboSoundCard());
    ASSERT_TRUE(box);
    const QString whole = QStringLiteral("2 (ALSA %1)").arg(pcm);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->name(2), whole);
    // The box's own tip follows the selected entry, so the long name must be the current one
    // before toolTip() is read.
    box->setCurrentIndex(2);
    testsupport::settleLayout(dialog.get());
    const QString shown = box->itemText(2);
    // Guards the checks that follow: with a box wide enough for the name there would be no cut to
    // examine.
    EXPECT_NE(shown, whole) << "the box is as wide as the name";
    EXPECT_TRUE(shown.startsWith(QStringLiteral("2 (ALSA plughw:CARD="))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(",DEV=0)"))) << shown.toStdString();
    EXPECT_EQ(box->toolTip(), whole);
    EXPECT_EQ(box->itemData(2, Qt::ToolTipRole).toString(), whole);
    EXPECT_LE(dialog->width(), dialog->screen()->availableGeometry().width());
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("logsettings"), QStringLiteral("long-card-name"));
}

TEST_F(WindowTest, WithoutLinesThePanelCoversTheList)
{
    HardwareAPI::ResetTable();
    HardwareAPI::Unit(3).Lines[1].Description = QStringLiteral("no card");   // card type 0 offers nothing
    open();
    // A widget on a tab page that is not in front counts as invisible, so its tab has to be
    // current before isVisible() can say anything about the panel.
    dialog->tbsOptions()->setCurrentIndex(4);
    EXPECT_TRUE(dialog->picNoLogicBlanker()->isVisible());
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("logsettings"), QStringLiteral("no-lines"));
}

TEST_F(WindowTest, ARunningLogOpensLockedAndStartStopToggle)
{
    stream()->Running = true;
    stream()->setChannels(1);
    open();
    EXPECT_FALSE(dialog->cboSegmentCount()->isEnabled());
    EXPECT_FALSE(dialog->cmdChooseLogPath()->isEnabled());
    EXPECT_FALSE(dialog->cmdChooseAltCommentLoc()->isEnabled());
    // Recording locks the first period's editor alone; the formats of later periods can still be
    // changed while the log runs.
    EXPECT_TRUE(dialog->FormatEditor(0)->Locked());
    EXPECT_FALSE(dialog->FormatEditor(1)->Locked());
    EXPECT_TRUE(dialog->cboChannelMode()->isEnabled());   // mono: the channel is chosen after the lock
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("logsettings"), QStringLiteral("running"));

    stream()->Running = false;
    // Setting Running on the stream does not inform the dialog; the locks are lifted by these
    // calls.
    dialog->EnableTab(0);
    dialog->EnableTab(3);
    EXPECT_TRUE(dialog->cboSegmentCount()->isEnabled());
    EXPECT_TRUE(dialog->cmdChooseLogPath()->isEnabled());
    EXPECT_FALSE(dialog->cmdDeleteAltComment()->isEnabled());   // no comments folder
    EXPECT_FALSE(dialog->FormatEditor(0)->Locked());
    stream()->setChannels(2);
    // A lock and unlock round makes the dialog take up the new channel count, which decides
    // whether the channel choice is enabled.
    dialog->DisableTab(0);
    dialog->EnableTab(0);
    EXPECT_FALSE(dialog->cboChannelMode()->isEnabled());   // stereo
    dialog->DisableTab(5);   // other tabs: nothing
    dialog->DisableTab(9);
    // Reads as "if silence detection is ticked, its period box is enabled". When it is unticked,
    // either state of the box passes.
    EXPECT_TRUE(dialog->txtPeriod()->isEnabled() || !dialog->chkUseSD()->isChecked());
}

TEST_F(WindowTest, SilencePeriodChecks)
{
    open();
    // Both ends of the range, 0.1 and 60, are accepted. The refused texts include values just
    // outside it, an empty box and one that is no number.
    const struct {
        const char* text;
        bool ok;
    } periods[] = {{"60", true}, {"2.5", true}, {"0.1", true}, {"60.5", false}, {"0", false}, {"", false},
                   {"0.05", false}, {"abc", false}};
    for (const auto& c : periods) {
        // Cleared each round so that the count belongs to one text: none for an accepted period,
        // exactly one for a refused one.
        boxes.clear();
        dialog->txtPeriod()->setText(QLatin1String(c.text));
        EXPECT_EQ(dialog->ValidatePeriod(), c.ok) << c.text;
        EXPECT_EQ(boxes.size(), c.ok ? 0 : 1) << c.text;
    }
    EXPECT_EQ(boxes.value(0), QStringLiteral("You must enter a number between 0.1 and 60"));
    // titles is not cleared in the loop, so entry 0 is the first title noted, whereas boxes holds
    // just the prompt from the last round.
    EXPECT_EQ(titles.value(0), QStringLiteral("Silence Detection Period"));
    // The upper limit of 3600 is itself allowed. 70000 is more than 16 bits can hold, and it has
    // to end in a plain refusal like the others.
    const struct {
        const char* text;
        bool ok;
    } pulses[] = {{"3600", true}, {"120", true}, {"3601", false}, {"0", false}, {"70000", false}};
    for (const auto& c : pulses) {
        dialog->txtHWLinePeriod()->setText(QLatin1String(c.text));
        EXPECT_EQ(dialog->ValidateHWLinePeriod(), c.ok) << c.text;
    }
}

TEST_F(WindowTest, OkShowsBothPeriodRefusalsAndRunsNoApply)
{
    open();
    // Both periods are in use with these three boxes ticked, so OK has two values to check.
    dialog->chkUseSD()->setChecked(true);
    dialog->chkSilenceAlarm()->setChecked(true);
    dialog->chkSilAlarmHW()->setChecked(true);
    dialog->txtPeriod()->setText(QStringLiteral("0"));
    dialog->txtHWLinePeriod()->setText(QStringLiteral("0"));
    // Cleared last, so that what is counted below comes from the click on OK and not from opening
    // or filling the dialog.
    boxes.clear();
    host.calls.clear();
    dialog->cmdOK()->click();
    // Two boxes show that the second check runs even though the first has failed, so the user
    // learns of both mistakes at once.
    EXPECT_EQ(boxes.size(), 2);
    // Apply fetches the recorder from the host; the missing call shows that OK stopped before
    // reaching it.
    EXPECT_FALSE(host.calls.contains(QStringLiteral("GetLogRecorder")));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(WindowTest, OkWhoseApplyRefusesStaysOpenAndASecondOkCloses)
{
    open();
    dialog->chkZIREnable()->setChecked(true);
    // ZIR enabled with an empty service name passes the period checks but is refused inside Apply,
    // a later stage than in the test above.
    dialog->txtServiceName()->clear();
    dialog->cmdOK()->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->applyTag(), QStringLiteral("1"));
    // The refusal also turns to the tab it concerns, moving from tab 0, where the dialog opened,
    // to tab 6.
    EXPECT_EQ(dialog->tbsOptions()->currentIndex(), 6);
    EXPECT_TRUE(boxes.contains(QStringLiteral("You must enter a ZIR service name!")));
    dialog->txtServiceName()->setText(QStringLiteral("S1"));
    // The refused attempt must leave nothing behind that blocks the next: the same button now
    // applies and closes.
    dialog->cmdOK()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    EXPECT_EQ(log()->ZIRServiceName, QStringLiteral("S1"));
}

TEST_F(WindowTest, CancelAfterApplyKeepsTheSettingsAndTheCloseBoxIsCancel)
{
    open();
    dialog->txtLogDescription()->setText(QStringLiteral("Morning"));
    ASSERT_TRUE(dialog->Apply());
    EXPECT_TRUE(host.calls.contains(QStringLiteral("SetCancelAction 0")));
    host.calls.clear();
    // Cancel drops edits made since the last Apply. What was already applied stays in the log, as
    // the description shows.
    dialog->cmdCancel()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(log()->description, QStringLiteral("Morning"));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("SetCancelAction 1")));

    open();
    host.calls.clear();
    // Goes through the window's close event instead of the button, and has to tell the host the
    // same thing.
    dialog->close();
    EXPECT_TRUE(host.calls.contains(QStringLiteral("SetCancelAction 1")));
}

TEST_F(WindowTest, CtrlTabWrapsAndF2Renames)
{
    open();
    dialog->activateWindow();
    dialog->tbsOptions()->setCurrentIndex(7);
    QTest::keyClick(dialog->tbsOptions(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(dialog->tbsOptions()->currentIndex(), 0);
    // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with a modifier, so the backward step
    // needs its own key.
    QTest::keyClick(dialog->tbsOptions(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialog->tbsOptions()->currentIndex(), 7);
    dialog->tbsOptions()->setCurrentIndex(1);
    QTest::keyClick(dialog->tbsOptions(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialog->tbsOptions()->currentIndex(), 0);

    dialog->tbsOptions()->setCurrentIndex(3);
    dialog->lstOutputFormats()->setCurrentRow(1);
    QTest::keyClick(dialog->lstOutputFormats(), Qt::Key_F2);
    ASSERT_TRUE(dialog->txtInput()->isVisible());
    EXPECT_EQ(dialog->txtInput()->text(), QStringLiteral("Low"));
    // Return in a dialog presses its default button. OK gives up that role while the editor is
    // open, or ending a rename would also close the dialog, and gets it back afterwards.
    EXPECT_FALSE(dialog->cmdOK()->isDefault());
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("logsettings"), QStringLiteral("rename"));
    QTest::keyClick(dialog->txtInput(), Qt::Key_Escape);   // drops the text, the dialog stays
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->lstOutputFormats()->item(1)->text(), QStringLiteral("Low"));
    EXPECT_TRUE(dialog->cmdOK()->isDefault());
    dialog->BeginEditFormatName();
    dialog->txtInput()->setText(QStringLiteral("Archive copy"));
    QTest::keyClick(dialog->txtInput(), Qt::Key_Return);   // keeps it, OK does not run
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->lstOutputFormats()->item(1)->text(), QStringLiteral("Archive copy"));
    // The new name goes into the working copies as well as the list, since those are what Apply
    // works from.
    EXPECT_EQ(dialog->workingOutputs()[1]->FormatName(), QStringLiteral("Archive copy"));
    EXPECT_EQ(log()->AudioFormat(1)->FormatName(), QStringLiteral("Low"));   // the log changes only on Apply
}

TEST_F(WindowTest, TagsEditorOwnsEnterAndEscape)
{
    open();
    const auto backups = [] { return QDir(CBackup::DefaultPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    // The backup folder may already hold entries, so the test compares the listing before and
    // after instead of expecting it to be empty.
    const QStringList backupsBefore = backups();
    dialog->tbsOptions()->setCurrentIndex(7);
    QApplication::processEvents();
    // The mark column switches a source; the name column does nothing.
    emit dialog->grdSerial()->cellClicked(1, 0);
    // Emitting cellClicked calls the dialog's handler directly, with no need to aim at pixels. The
    // first click on column 0 marks the source and the second clears it.
    EXPECT_EQ(dialog->grdSerial()->item(1, 0)->text(), QStringLiteral("\u2713"));
    EXPECT_EQ(dialog->grdSerial()->item(1, 0)->background().color(), QColor(0, 255, 0));
    emit dialog->grdSerial()->cellClicked(1, 0);
    EXPECT_TRUE(dialog->grdSerial()->item(1, 0)->text().isEmpty());
    emit dialog->grdSerial()->cellClicked(1, 1);
    EXPECT_FALSE(dialog->txtInput()->isVisible());

    emit dialog->grdSerial()->cellClicked(0, 2);
    ASSERT_TRUE(dialog->txtInput()->isVisible());
    EXPECT_EQ(dialog->txtInput()->text(), QStringLiteral("NEWS"));   // trimmed
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("logsettings"), QStringLiteral("tags"));
    dialog->txtInput()->setText(QStringLiteral("SPORT"));
    // Escape has to end the edit alone. In a dialog it would normally reject the whole window, and
    // here "SPORT" must vanish while the dialog stays.
    QTest::keyClick(dialog->txtInput(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->grdSerial()->item(0, 2)->text(), QStringLiteral("  NEWS  "));
    emit dialog->grdSerial()->cellClicked(0, 2);
    // Return without typing still writes the editor's text back, so "  NEWS  " becomes the trimmed
    // "NEWS".
    QTest::keyClick(dialog->txtInput(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->grdSerial()->item(0, 2)->text(), QStringLiteral("NEWS"));
    // No Apply ran: no backup was made and the main window was not told.
    EXPECT_EQ(backups(), backupsBefore);
    EXPECT_FALSE(host.calls.contains(QStringLiteral("SetCancelAction 0")));
}

TEST_F(WindowTest, NoAudioLocksTheLaterPeriods)
{
    open();
    dialog->tbsOptions()->setCurrentIndex(3);
    dialog->lstOutputFormats()->setCurrentRow(0);
    // Removing the audio in period 1 carries on into period 2: audio that is gone cannot come back
    // later, so that editor is locked and its format becomes -1 too.
    dialog->FormatEditor(1)->setFormat(AVAudio::ChooseAudioClass(aftNoAudio));
    EXPECT_TRUE(dialog->FormatEditor(2)->Locked());
    EXPECT_EQ(dialog->workingOutputs()[0]->Period(2)->FormatType(), -1);
    EXPECT_EQ(dialog->workingOutputs()[0]->Period(1)->FormatType(), -1);
    QString text = QStringLiteral("Not Used");
    // The signal passes the text by reference and the dialog rewrites it in place. Here the
    // production period still has audio, so the later period's wording becomes "Delete Audio".
    emit dialog->FormatEditor(2)->GetNoAudioText(text);
    EXPECT_EQ(text, QStringLiteral("Delete Audio"));
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("logsettings"), QStringLiteral("no-audio"));
    dialog->FormatEditor(1)->setFormat(AVAudio::ChooseAudioClass(aftWAV));
    EXPECT_FALSE(dialog->FormatEditor(2)->Locked());
    EXPECT_EQ(dialog->workingOutputs()[0]->Period(2)->FormatType(), -1);   // stays until chosen
    // A production period without audio: "Not Used" everywhere, the later editors locked.
    dialog->FormatEditor(0)->setFormat(AVAudio::ChooseAudioClass(aftNoAudio));
    EXPECT_TRUE(dialog->FormatEditor(1)->Locked());
    // Set again because the earlier emit changed the variable; otherwise "Delete Audio" would be
    // handed in.
    text = QStringLiteral("Not Used");
    emit dialog->FormatEditor(1)->GetNoAudioText(text);
    EXPECT_EQ(text, QStringLiteral("Not Used"));
    EXPECT_EQ(log()->AudioFormat(0)->Period(1)->FormatType(), 2);   // the live log is untouched
}

TEST_F(WindowTest, ThePlannerMovesOnlyThisLogAndItsSaveFillsThePeriods)
{
    CLogRecorder other;
    other.Log()->setlogNum(2);
    other.Log()->setName(QStringLiteral("Other"));
    other.Stream()->setLogPath(folder + QStringLiteral("/../L2"));
    // A second log on the host, so the planner has another log that has to be kept locked.
    host.recorders[2] = &other;
    open();
    bool ran = false;
    // Stands in for showing the planner to a user: it is handed the prepared window, plays the
    // save and closes it.
    frmLogSettings::setPlannerRunner([&](frmDiskSpaceCalc& window) {
        ran = true;
        EXPECT_EQ(window.uDiskSpaceCalc1()->EditableLog(), 1);
        EXPECT_TRUE(window.uDiskSpaceCalc1()->OtherLogsLocked());
        CLog saved;
        saved.setlogNum(1);
        // Running totals again: 12, 36 and 100 hours have to reach the dialog as lengths of 12, 36
        // - 12 = 24 and 100 - 36 = 64.
        saved.setStandardHours(12);
        saved.setArchiveHours(36);
        saved.setDeleteHours(100);
        emit window.SaveLog(saved);
        // A save for log 2 must be ignored by the dialog of log 1. Were it taken, the first period
        // would end up at 1 hour instead of 12.
        CLog another;
        another.setlogNum(2);
        another.setStandardHours(1);
        emit window.SaveLog(another);
        window.close();
    });
    dialog->openPlanner();
    // The checks inside the runner count only if it was called, so that is verified separately.
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialog->PeriodLength(0)->Value(), 12.0f);
    EXPECT_EQ(dialog->PeriodLength(1)->Value(), 24.0f);
    EXPECT_EQ(dialog->PeriodLength(2)->Value(), 64.0f);
    EXPECT_TRUE(dialog->flags().periodsChanged);
    EXPECT_EQ(log()->StandardHours(), 24);   // the log changes only on Apply
}

TEST_F(WindowTest, ShowLogSettingsBringsAnOpenDialogToTheFront)
{
    // Uses the static entry point instead of open(), so the fixture's pointer stays empty and the
    // dialog has to see to its own deletion.
    frmLogSettings* first = frmLogSettings::ShowLogSettings(host, 1, nullptr, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(frmLogSettings::ShowLogSettings(host, 1, nullptr, false), first);
    EXPECT_EQ(frmLogSettings::openFor(1), first);
    first->close();
    QApplication::processEvents();
    // processEvents() leaves deferred deletions waiting, so they are sent explicitly. After that
    // openFor() must no longer find the closed dialog.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmLogSettings::openFor(1), nullptr);
}

TEST_F(WindowTest, TheProcessorOnThisLogGreysTheFolderChoosers)
{
    host.activeLog = 1;
    open();
    EXPECT_FALSE(dialog->cmdChooseLogPath()->isEnabled());
    EXPECT_FALSE(dialog->cmdChooseAltCommentLoc()->isEnabled());
    EXPECT_FALSE(dialog->lblLogPath()->isEnabled());
    // The chooser is free when this log is neither the active one nor recording; the calls below
    // vary one condition at a time.
    dialog->ProcessorActivity(0);   // IDLE: a stopped log's chooser comes back
    EXPECT_TRUE(dialog->cmdChooseLogPath()->isEnabled());
    stream()->Running = true;
    dialog->ProcessorActivity(2);   // another log active, but this one records
    EXPECT_FALSE(dialog->cmdChooseLogPath()->isEnabled());
    stream()->Running = false;
    dialog->ProcessorActivity(2);
    EXPECT_TRUE(dialog->cmdChooseLogPath()->isEnabled());
}

#include "platform/widgetry/windows/shelldialogs.h"

TEST_F(WindowTest, FolderChoicesNameFollowingAndTheMinimumKeyFilter)
{
    open();
    const QString other = folder + QStringLiteral("/../Other");
    QDir().mkpath(other);
    QString chosen;
    QStringList prompts;
    // Replaces the system's folder dialog: an empty chosen counts as cancelled, anything else as
    // the folder picked. It refers to local variables and is therefore removed before the test
    // ends.
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        prompts << r.title;
        return ShellDialogAnswer{!chosen.isEmpty(), chosen, -1};
    });
    // A client folder without this log asks; No keeps the old one, Yes takes it.
    chosen = other;
    // One reply for the one warning expected.
    answers = {vbNo};
    dialog->tbsOptions()->setCurrentIndex(1);
    // The button is looked up by its tip among all tool buttons of the dialog.
    for (QToolButton* b : dialog->findChildren<QToolButton*>())
        if (b->toolTip() == QStringLiteral("Browse for the Log's Share path"))
            b->click();
    EXPECT_EQ(dialog->lblClientLogPath()->text(), folder);
    EXPECT_TRUE(boxes.contains(QStringLiteral("The specified path does not contain this log!\r\nAre you sure you want to continue?")));
    // The log's own folder is taken without a question.
    chosen = folder;
    boxes.clear();
    // A dummy text, so that finding the folder in the label again proves the choice was stored and
    // not merely left over.
    dialog->lblClientLogPath()->setText(QStringLiteral("x"));
    for (QToolButton* b : dialog->findChildren<QToolButton*>())
        if (b->toolTip() == QStringLiteral("Browse for the Log's Share path"))
            b->click();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(dialog->lblClientLogPath()->text(), folder);
    EXPECT_TRUE(dialog->flags().clientPathChanged);

    // The comments folder fills an empty client comments path from the computer's name.
    chosen = folder + QStringLiteral("/../Notes/Morning");
    // Takes the last part of the chosen folder, "Morning", and appends it to a network path built
    // from this computer's name.
    dialog->cmdChooseAltCommentLoc()->click();
    EXPECT_EQ(dialog->lblClientAltCommentLoc()->text(),
              QStringLiteral("\\\\") + SystemInformation::ComputerName() + QStringLiteral("\\Arvo Comments\\Morning"));
    EXPECT_TRUE(dialog->cmdDeleteAltComment()->isEnabled());
    EXPECT_FALSE(dialog->cmdDeleteClientAltComment()->isEnabled());
    EXPECT_TRUE(dialog->flags().altCommentChanged);
    EXPECT_TRUE(prompts.contains(QStringLiteral("Choose the alternate comment location")));
    // Cancelled browsing changes nothing.
    chosen.clear();
    dialog->cmdChooseLogPath()->click();
    EXPECT_EQ(dialog->lblLogPath()->text(), folder);
    EXPECT_FALSE(dialog->flags().logPathChanged);
    ShellDialogs::SetHook({});

    // The DLS service name follows the log name while they were equal.
    dialog->tbsOptions()->setCurrentIndex(0);
    dialog->txtServiceName()->setText(QStringLiteral("Studio 1"));
    // Focus matters here: the names are equal when the name box is entered, and the service name
    // has followed once the box is left. processEvents() lets the focus changes arrive.
    dialog->txtLogName()->setFocus();
    QApplication::processEvents();
    dialog->txtLogName()->setText(QStringLiteral("Studio 2"));
    dialog->txtLogDescription()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dialog->txtServiceName()->text(), QStringLiteral("Studio 2"));
    // Now the two names differ, so the same sequence must leave a service name chosen by hand
    // alone.
    dialog->txtServiceName()->setText(QStringLiteral("News"));
    dialog->txtLogName()->setFocus();
    QApplication::processEvents();
    dialog->txtLogName()->setText(QStringLiteral("Studio 3"));
    dialog->txtLogDescription()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dialog->txtServiceName()->text(), QStringLiteral("News"));

    // Only digits reach the minimum box; the maximum box takes anything.
    dialog->tbsOptions()->setCurrentIndex(1);
    dialog->chkAllowRemote()->setChecked(true);
    dialog->txtLegalMin()->clear();
    // Typed key by key, because the filter works on key presses. From "1a2-" the letter and the
    // minus sign are dropped, leaving "12".
    QTest::keyClicks(dialog->txtLegalMin(), QStringLiteral("1a2-"));
    EXPECT_EQ(dialog->txtLegalMin()->text(), QStringLiteral("12"));
    dialog->txtMaxAllowed()->clear();
    QTest::keyClicks(dialog->txtMaxAllowed(), QStringLiteral("1a2"));
    EXPECT_EQ(dialog->txtMaxAllowed()->text(), QStringLiteral("1a2"));
}
