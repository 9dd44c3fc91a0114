// The log window on screen (offscreen): it records through the real recorder when its record button
// is clicked, shows the recorder's state in its controls, and draws its meters where they belong.
#include "capture/engine/logwriter.h"
#include "capture/shell/logwindow/core/tests/logwindowfixture.h"
#include "capture/shell/logwindow/windows/frmlogcontrol.h"
#include "capture/shell/logwindow/windows/levelmeterbar.h"

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "capture/shell/logwindow/core/historylines.h"
#include "platform/widgetry/windows/linelistview.h"
#include "platform/widgetry/windows/pathlabel.h"
#include "platform/widgetry/windows/twipform.h"
#include "platform/widgetry/windows/namelabel.h"
#include "testsupport/screenshots.h"
#include "testsupport/textfit.h"
#include "shared/general/programthreads.h"

#include <QCheckBox>
#include <QLabel>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace logwindowtest {
namespace {

class FrmLogControlTest : public LogWindowFixture {
protected:
    void SetUp() override
    {
        LogWindowFixture::SetUp();
        control.reset();
        window = std::make_unique<frmLogControl>(&parent);
        parent.recorderOf = [this](qint16 n) { return window && window->logNum() == n ? window->Logger() : nullptr; };
        setUpLog(window->Control(), 1);
        window->Logger()->Log()->setDeleteHours(1008);
        emit window->Logger()->PeriodChange();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        LogWindowFixture::TearDown();
    }
    void shot(const char* state)
    {
        testsupport::saveScreenshot(window.get(), QStringLiteral("frmLogControl"), QString::fromLatin1(state));
    }

    std::unique_ptr<frmLogControl> window;
};

TEST_F(FrmLogControlTest, RecordButtonRunsTheLogAndTheWindowShowsIt)
{
    frmLogControl& w = *window;
    EXPECT_EQ(w.size(), frmLogControl::SizeAt(w.font()));
    EXPECT_EQ(w.lblLoggerNameDesc->text(), QStringLiteral("Name:"));
    EXPECT_EQ(w.lblLogPathDesc->text(), QStringLiteral("Log Path:"));
    EXPECT_EQ(w.lblRecordingDeviceDesc->text(), QStringLiteral("Audio:"));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("from"));
    EXPECT_EQ(w.lblLogData->text(), QStringLiteral("Recent:"));
    EXPECT_EQ(w.chkAutostart->text(), QStringLiteral("Autostart Log"));
    EXPECT_EQ(w.lblLoggerName->text(), QStringLiteral("Studio 1"));
    EXPECT_EQ(w.lblRecordingDevice->text(), QStringLiteral("Virtual In 1"));
    EXPECT_EQ(w.lblRecordingDuration->text(), QStringLiteral("42 Days"));
    EXPECT_TRUE(w.lblLogPath->path().endsWith(QStringLiteral("/log1")));
    EXPECT_TRUE(w.lblLogPath->text().endsWith(QStringLiteral("/log1"))) << "the folder's own name stays in sight";
    EXPECT_EQ(w.lblLogPath->toolTip(), w.lblLogPath->path()) << "a cut path can still be read whole";
    EXPECT_EQ(w.lblRecordingDevice->toolTip(), w.lblRecordingDevice->text()) << "so can a cut device name";
    EXPECT_EQ(w.cmdRecord->toolTip(), QStringLiteral("Start Logging"));
    EXPECT_TRUE(w.cmdRecord->isEnabled());
    EXPECT_TRUE(w.pnlLogDisabled->isHidden());
    shot("stopped-before-start");

    QTest::mouseClick(w.cmdRecord, Qt::LeftButton);
    ASSERT_TRUE(w.Logger()->Stream()->Running);
    EXPECT_EQ(w.cmdRecord->toolTip(), QStringLiteral("Stop Logging"));
    EXPECT_EQ(w.imgStatus->toolTip(), QStringLiteral("Running OK"));
    EXPECT_EQ(w.imgStatus->property("tag").toString(), QStringLiteral("2"));
    run(70);
    EXPECT_GT(wavBytes(1), 8000 * 2 * 10);   // from the start, and from the roll-over at 10:01:00
    EXPECT_GT(w.nctLeftVol->Level(), 0);
    EXPECT_GE(w.lstLogData->count(), 3);
    EXPECT_FALSE(w.historyLines->lines().filter(QStringLiteral("Started: 10:01:00")).isEmpty());
    // Long lines wrap in the list; nothing scrolls sideways, and no line wears a focus frame.
    EXPECT_FALSE(w.lstLogData->horizontalScrollBar()->isVisible());
    EXPECT_EQ(w.lstLogData->focusPolicy(), Qt::NoFocus);
    shot("running");

    answerBoxes(QStringLiteral("Stop the Log"));
    QTest::mouseClick(w.cmdRecord, Qt::LeftButton);
    EXPECT_FALSE(w.Logger()->Stream()->Running);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(w.cmdRecord->toolTip(), QStringLiteral("Start Logging"));
    EXPECT_EQ(w.imgStatus->toolTip(), QStringLiteral("Log Stopped"));
    EXPECT_EQ(w.nctLeftVol->Level(), 0);
    EXPECT_EQ(w.nctRightVol->Level(), 0);
    shot("stopped");
}

// A sound card's name as the system gives it (card, device and PCM) is read whole in the window, at
// its font and 25 % larger, with the text row shown too: the fullest the facts get.
TEST_F(FrmLogControlTest, ALongCardNameIsShownWhole)
{
    frmLogControl& w = *window;
    const QString card = QStringLiteral("HDA Intel PCH: ALC892 Analog (plughw:0,0)");
    parent.deviceNames[0] = card;
    emit w.Logger()->SoundCardChange(1);
    w.Logger()->Log()->setZIREnabled(true);
    w.Control().LayoutForm();
    w.Control().BounceSetDLS(QStringLiteral("Now playing: the Breakfast Show"));
    ASSERT_EQ(w.lblRecordingDevice->text(), card);
    ASSERT_TRUE(w.lblDLS->isVisibleTo(&w));
    // Beside its caption: the lines after the first stand under the first, not under "Audio:".
    testsupport::settleLayout(&w);
    EXPECT_EQ(w.lblRecordingDevice->y(), w.lblRecordingDeviceDesc->y());
    EXPECT_GT(w.lblRecordingDevice->x(), w.Label1->geometry().right());
    shot("long-card-name");

    // A declared PCM is one word longer than the line: its middle gives way to an ellipsis, its
    // start and end stay in sight, and the tip holds it whole.
    const QString pcm = QStringLiteral("USB Audio (plughw:CARD=StudioInterfaceWithAVeryLongCardName2024,DEV=0)");
    parent.deviceNames[0] = pcm;
    emit w.Logger()->SoundCardChange(1);
    w.Control().LayoutForm();
    testsupport::settleLayout(&w);
    const QString shown = w.lblRecordingDevice->text();
    EXPECT_EQ(w.lblRecordingDevice->name(), pcm);
    EXPECT_EQ(w.lblRecordingDevice->toolTip(), pcm);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("USB Audio (plughw:"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(",DEV=0)"))) << shown.toStdString();
    EXPECT_EQ(shown.count(QChar(0x2026)), 1) << shown.toStdString();
    EXPECT_LE(w.lblRecordingDevice->fontMetrics().horizontalAdvance(shown.section(QLatin1Char(' '), 2)),
              w.lblRecordingDevice->contentsRect().width());
    shot("unbroken-card-name");
}

TEST_F(FrmLogControlTest, DisabledLogShowsThePanelInsteadOfTheAutostartBox)
{
    window->Logger()->Stream()->setEnabled(false);
    window->Control().SetDisplayStatus(0, QStringLiteral("Click below to enable this logger"));
    EXPECT_FALSE(window->pnlLogDisabled->isHidden());
    EXPECT_EQ(window->pnlLogDisabled->text(), QStringLiteral("This Log has not been enabled."));
    EXPECT_TRUE(window->chkAutostart->isHidden());
    EXPECT_EQ(window->imgStatus->toolTip(), QStringLiteral("Click below to enable this logger"));
    EXPECT_TRUE(window->cmdSettings->isEnabled());
    shot("disabled");
    window->cmdSettings->Click();
    EXPECT_EQ(parent.callsStartingWith(QStringLiteral("AddNewLog")), QStringList{QStringLiteral("AddNewLog(1,false,true)")});
}

TEST_F(FrmLogControlTest, WarningAndProblemLightTheirStatus)
{
    window->Control().SetDisplayStatus(1, QStringLiteral("Silence detected"));
    EXPECT_EQ(window->imgStatus->toolTip(), QStringLiteral("Silence detected (click to clear)"));
    shot("warning");
    window->Control().SetDisplayStatus(0, QStringLiteral("The recording device could not be opened"));
    EXPECT_EQ(window->imgStatus->toolTip(), QStringLiteral("The recording device could not be opened"));
    shot("problem");
}

TEST_F(FrmLogControlTest, OnlyTheMouseChangesTheAutomaticStart)
{
    frmLogControl& w = *window;
    w.chkAutostart->setFocus();
    QTest::keyClick(w.chkAutostart, Qt::Key_Space);
    EXPECT_FALSE(w.Logger()->Stream()->AutoStart());
    w.chkAutostart->setChecked(false);
    QTest::mouseClick(w.chkAutostart, Qt::LeftButton);
    EXPECT_TRUE(w.Logger()->Stream()->AutoStart());
    EXPECT_TRUE(w.chkAutostart->isChecked());
    EXPECT_EQ(parent.activityNotes, 1);
    // The setting changed from elsewhere ticks the box without writing again.
    w.Logger()->Stream()->setAutoStart(false);
    EXPECT_FALSE(w.chkAutostart->isChecked());
}

TEST_F(FrmLogControlTest, ClosingStopsTheLogThroughTheMainWindowAndDestroyingWithoutIt)
{
    QTest::mouseClick(window->cmdRecord, Qt::LeftButton);
    ASSERT_TRUE(window->Logger()->Stream()->Running);
    run(65);
    parent.calls.clear();
    window->close();
    EXPECT_FALSE(window->Logger()->Stream()->Running);
    EXPECT_TRUE(parent.calls.contains(QStringLiteral("AudioEngineUnRegisterLog(1)"))) << str(parent.calls);
    EXPECT_TRUE(parent.calls.contains(QStringLiteral("ZIRRemoveService(STUDIO-SVC)"))) << str(parent.calls);

    // Destroyed while running (the main window going away): the files are completed by the log's
    // writer, which the destruction lets go of without waiting for it; the main window is not called.
    // The new window's start in the same segment waited for the first run's writer to close it.
    window = std::make_unique<frmLogControl>(&parent);
    setUpLog(window->Control(), 1);
    window->Control().RecordClicked();
    ASSERT_TRUE(window->Logger()->Stream()->Running);
    run(65);
    parent.calls.clear();
    window.reset();
    EXPECT_TRUE(parent.calls.isEmpty()) << str(parent.calls);
    ASSERT_TRUE(ProgramThreads::Drain(60000));
    const auto parts = [this] {
        QDirIterator partial(m_folder + QStringLiteral("/log1"), {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
        QStringList found;
        while (partial.hasNext())
            found << partial.next();
        return found;
    };
    EXPECT_TRUE(parts().isEmpty()) << str(parts());
    EXPECT_GT(wavBytes(1), 0);
}

TEST_F(FrmLogControlTest, AsTheMainWindowsListSeesIt)
{
    ILogWindow& w = *window;
    w.setLogNum(1);
    EXPECT_EQ(w.logNum(), 1);
    EXPECT_EQ(w.Logger(), window->Logger());
    window->Logger()->AddToEventHistory(QStringLiteral("old"));
    window->Control().BounceSetDLS(QStringLiteral("old text"));
    ASSERT_EQ(window->lstLogData->count(), 1);
    w.Clean();
    EXPECT_EQ(window->lstLogData->count(), 0);
    EXPECT_TRUE(window->lblDLS->text().isEmpty());
    w.SetDisplayStatus(0, QStringLiteral("Click below to enable this logger"));
    EXPECT_EQ(window->imgStatus->toolTip(), QStringLiteral("Click below to enable this logger"));
    w.MoveTo(0, 2640);
    EXPECT_EQ(window->pos(), QPoint(0, window->height())) << "one band down";
}

// The window's 9615 x 2640 twips are 641 x 176 pixels at the design font and grow with a larger
// one, as the desktop's larger fonts make them; a band of them is one window high at either.
TEST_F(FrmLogControlTest, TheWindowGrowsWithItsFont)
{
    frmLogControl& w = *window;
    if (!testsupport::largerFontsRun()) {
        EXPECT_EQ(frmLogControl::SizeAt(Twips::designFont()), QSize(641, 176));
    }
    const QFont font = w.font();
    const QSize before = w.size();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 1.25);
    w.setFont(larger);
    EXPECT_EQ(w.size(), frmLogControl::SizeAt(larger));
    EXPECT_GE(w.width(), before.width() * 6 / 5);
    EXPECT_GE(w.height(), before.height() * 6 / 5);
    w.MoveTo(0, 3 * 2640);
    EXPECT_EQ(w.pos(), QPoint(0, 3 * w.height()));
    w.setFont(font);
    EXPECT_EQ(w.size(), before);
}

TEST_F(FrmLogControlTest, LockedLogDisablesItsButtons)
{
    emit window->Logger()->LockLog(true);
    EXPECT_FALSE(window->cmdRecord->isEnabled());
    EXPECT_FALSE(window->chkAutostart->isEnabled());
    EXPECT_FALSE(window->cmdSettings->isEnabled());
    QTest::mouseClick(window->cmdRecord, Qt::LeftButton);
    EXPECT_FALSE(window->Logger()->Stream()->Running);
    shot("locked");
}

TEST_F(FrmLogControlTest, HistoryKeeps2000LinesAndShowsTheNewest)
{
    for (int i = 1; i <= 2001; ++i)
        window->Logger()->AddToEventHistory(QStringLiteral("event %1").arg(i));
    LineListView* l = window->lstLogData;
    ASSERT_EQ(l->count(), 2000);
    EXPECT_EQ(l->line(0), QStringLiteral("10:00:05 event 2"));
    EXPECT_EQ(l->line(1999), QStringLiteral("10:00:05 event 2001"));
    QCoreApplication::processEvents();
    EXPECT_EQ(l->verticalScrollBar()->value(), l->verticalScrollBar()->maximum());
}

// Counts the rows the list measures (the style's size of an item view's item).
class MeasuringStyle : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_ItemViewItem)
            ++measured;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    mutable int measured = 0;
};

// A line added to a full history is measured alone: the rows already there are not measured again
// (at a station's 2000 lines, measuring them all at every line held the event loop longer each hour).
TEST_F(FrmLogControlTest, AFullHistoryMeasuresOnlyTheLinesItGains)
{
    LineListView* l = window->lstLogData;
    for (int i = 1; i <= LogControl::kMaxHistory; ++i)
        window->Logger()->AddToEventHistory(QStringLiteral("event %1 of a log that has run for months").arg(i));
    MeasuringStyle style;
    l->setStyle(&style);
    window->Logger()->AddToEventHistory(QStringLiteral("the first line in the new style"));   // all measured anew
    QCoreApplication::processEvents();
    style.measured = 0;
    constexpr int kAdded = 100;
    for (int i = 1; i <= kAdded; ++i) {
        window->Logger()->AddToEventHistory(QStringLiteral("added %1").arg(i));
        QCoreApplication::processEvents();   // and drawn
    }
    EXPECT_GE(style.measured, kAdded);
    EXPECT_LE(style.measured, 2 * kAdded) << "rows measured again";
    ASSERT_EQ(l->count(), LogControl::kMaxHistory);
    EXPECT_EQ(l->line(0), QStringLiteral("10:00:05 event 102 of a log that has run for months"));
    EXPECT_EQ(l->line(LogControl::kMaxHistory - 1), QStringLiteral("10:00:05 added 100"));
    EXPECT_EQ(l->verticalScrollBar()->value(), l->verticalScrollBar()->maximum());
    // The newest line sits at the list's foot, where the mouse finds it.
    const QModelIndex newest = l->model()->index(LogControl::kMaxHistory - 1, 0);
    EXPECT_EQ(l->visualRect(newest).bottom(), l->viewport()->height() - 1);
    EXPECT_EQ(l->indexAt(QPoint(1, l->viewport()->height() - 2)), newest);
    l->setStyle(nullptr);
}

// A line longer than the list is wide wraps onto the rows below it, never wider than the list; a
// larger font (a wider window) measures every row again.
TEST_F(FrmLogControlTest, LongLinesWrapAtTheListsWidthAtEveryFont)
{
    LineListView* l = window->lstLogData;
    window->Logger()->AddToEventHistory(QStringLiteral("short"));
    window->Logger()->AddToEventHistory(QStringLiteral("a long line of words ").repeated(12));
    window->Logger()->AddToEventHistory(QStringLiteral("short again"));
    QCoreApplication::processEvents();
    const auto rows = [l] {
        QList<QRect> r;
        for (int i = 0; i < l->count(); ++i)
            r << l->visualRect(l->model()->index(i, 0));
        return r;
    };
    const QList<QRect> before = rows();
    EXPECT_EQ(before[0].height(), before[2].height());
    EXPECT_GE(before[1].height(), 2 * before[0].height()) << "the long line wraps";
    for (const QRect& row : before)
        EXPECT_LE(row.width(), l->viewport()->width());
    EXPECT_FALSE(l->horizontalScrollBar()->isVisible());

    const QFont font = window->font();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 1.5);
    window->setFont(larger);
    QCoreApplication::processEvents();
    const QList<QRect> after = rows();
    EXPECT_GT(after[0].height(), before[0].height());
    EXPECT_GE(after[1].height(), 2 * after[0].height());
    for (const QRect& row : after)
        EXPECT_LE(row.width(), l->viewport()->width());
    window->setFont(font);
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(), before) << "back at the first font, the rows as they were";
}

TEST_F(FrmLogControlTest, MeterLightsSegmentsFromTheBottomAndTheMarkerSitsAtTheThreshold)
{
    LevelMeterBar meter;
    meter.resize(12, 100);
    const struct {
        int level;
        int lit;
    } cases[] = {{0, 0}, {2, 0}, {3, 1}, {50, 10}, {100, 20}, {150, 20}, {-5, 0}};
    for (const auto& c : cases) {
        meter.setLevel(c.level);
        EXPECT_EQ(meter.litSegments(), c.lit) << c.level;
    }
    meter.setLevel(50);
    const QImage img = meter.grab().toImage();
    EXPECT_GT(qGreen(img.pixel(6, 97)), 150);   // bottom segment lit green
    EXPECT_LT(qGreen(img.pixel(6, 2)) + qRed(img.pixel(6, 2)), 120);   // top segment dark
    EXPECT_GT(qGreen(img.pixel(6, 52)), 150);   // segment 10 of 20 (rows 50-54): lit
    EXPECT_LT(qGreen(img.pixel(6, 47)), 100);   // segment 11: not

    CLog& log = *window->Logger()->Log();
    log.setSDThreshold(25);
    log.setSilenceDetect(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->picSilenceThreshold->isVisible());
    const QRect m = window->nctLeftVol->geometry();
    const int expected = m.top() + m.height() - m.height() * 25 / 100;
    EXPECT_NEAR(window->picSilenceThreshold->geometry().center().y(), expected, 2);
    log.setSilenceDetect(false);
    EXPECT_FALSE(window->picSilenceThreshold->isVisible());
}

}  // namespace
}  // namespace logwindowtest
