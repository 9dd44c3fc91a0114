// The output format editor and the format chooser window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "capture/logsettings/windows/frmchooseaudioformat.h"
#include "capture/logsettings/windows/uformateditor.h"
#include "capture/logsettings/windows/uloglength.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/textroom.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "testsupport/screenshots.h"

namespace {
// Each test gets a new editor, while the message box handler, the chooser runner and the profile
// file are set through static calls and outlive it. TearDown therefore clears the first two; a new
// test that sets another such hook must clear it there as well.
struct EditorFixture : ::testing::Test {
    void SetUp() override
    {
        CAudioWMA::SetProgramProfileFile(QStringLiteral(SHIPPED_PROFILES));
        // Prompts are recorded and answered with OK at once, so a test never waits on a modal box.
        // The lambda holds this fixture's pointer, which is why it must be removed before the
        // fixture goes.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
            boxes << prompt;
            return int(vbOK);
        });
        QObject::connect(&editor, &uFormatEditor::FormatChanged, [this] { ++changes; });
    }
    void TearDown() override
    {
        uFormatEditor::setChooserRunner({});
        MessageBoxes::SetMsgBoxHandler({});
    }
    uFormatEditor editor;
    // FormatChanged signals since SetUp; anything emitted while the editor was being built is not
    // counted.
    int changes = 0;
    QStringList boxes;
};
}

// The count of changes runs through the test: 1 after the first format, 2 after the null one,
// which still signals though nothing is replaced, and 3 after the delete button.
TEST_F(EditorFixture, ShowsTheFormatAndItsDescription)
{
    auto wav = std::make_shared<CAudioNCT>();
    wav->SetFileFormat(aftWAV, 44100, 0, 2, 1);
    editor.setFormat(wav);
    EXPECT_EQ(editor.lblFormatDescription()->text(), QStringLiteral(" Windows WAV (WAV)\r\n  ") + wav->Description());
    EXPECT_EQ(changes, 1);
    editor.setFormat(nullptr);   // a missing format keeps the held one and its text
    // Compares pointers: the editor holds the very object it was given, not a copy.
    EXPECT_EQ(editor.Format(), wav);
    EXPECT_EQ(editor.lblFormatDescription()->text(), QStringLiteral(" Windows WAV (WAV)\r\n  ") + wav->Description());
    EXPECT_EQ(changes, 2);
    // The listener answers by writing into the signal's reference argument. This works because the
    // connection is direct, so the text is filled in before the emit returns.
    QObject::connect(&editor, &uFormatEditor::GetNoAudioText, [](QString& text) { text = QStringLiteral("Off"); });
    QTest::mouseClick(editor.cmdDeleteFormat(), Qt::LeftButton);
    // Deleting leaves a format object of type -1 rather than a null pointer.
    EXPECT_EQ(editor.Format()->FormatType(), -1);
    EXPECT_EQ(editor.lblFormatDescription()->text(), QStringLiteral(" Off"));
    EXPECT_EQ(changes, 3);
}

// The four cases cover both flags: a lock disables both buttons whatever AllowDelete says, and
// without a lock AllowDelete governs only the delete button.
TEST_F(EditorFixture, ButtonsFollowLockAndAllowDelete)
{
    struct Case { bool locked; bool allowDelete; bool edit; bool remove; };
    for (const Case& c : {Case{false, true, true, true}, Case{false, false, true, false}, Case{true, true, false, false},
                          Case{true, false, false, false}}) {
        editor.setAllowDelete(c.allowDelete);
        editor.setLocked(c.locked);
        EXPECT_EQ(editor.cmdAddFormat()->isEnabled(), c.edit);
        EXPECT_EQ(editor.cmdDeleteFormat()->isEnabled(), c.remove);
        // The editor is not shown in this test, so isVisible() would be false in every case;
        // isVisibleTo() asks whether the label would appear along with its parent.
        EXPECT_EQ(editor.lblLockReason()->isVisibleTo(&editor), c.locked);
    }
}

TEST_F(EditorFixture, ButtonsSitAtTheRightUnderTheDescription)
{
    // Shown first, because Qt holds back the resize event of a hidden widget until it is shown,
    // and the positions are checked right after resize().
    editor.show();
    editor.resize(315, 76);
    // The 25 pixel button sits in the bottom right corner: 315 - 25 = 290 and 76 - 25 = 51.
    EXPECT_EQ(editor.cmdDeleteFormat()->geometry(), QRect(290, 51, 25, 25));
    EXPECT_EQ(editor.cmdAddFormat()->pos(), QPoint(264, 51));
    editor.resize(10, 76);   // narrower than the description's left: the label keeps its width
    EXPECT_GT(editor.lblFormatDescription()->width(), 0);
}

TEST_F(EditorFixture, SavedPropertiesAndTheirAbsentValues)
{
    editor.ReadProperties({{QStringLiteral("allowmp3"), -1}, {QStringLiteral("AllowWMA"), 1}});
    EXPECT_FALSE(editor.AllowMP3());
    EXPECT_TRUE(editor.AllowWMA());
    EXPECT_TRUE(editor.AllowDelete());
    // Neither LockReason nor AllowDelete is in the bag that was read, so both show the values used
    // for absent entries.
    EXPECT_EQ(editor.LockReason(), QStringLiteral("Locked because Logger running"));
    const QVariantMap bag = editor.WriteProperties();
    EXPECT_EQ(bag.value(QStringLiteral("AllowMP3")).toInt(), 0);
    EXPECT_FALSE(bag.contains(QStringLiteral("AllowWMA")));
    EXPECT_FALSE(bag.contains(QStringLiteral("LockReason")));
}

TEST_F(EditorFixture, ChooserOkGivesANewFormatAndCancelNothing)
{
    editor.setAllowMP3(true);
    // Stands in for the user at the chooser: it picks type 4 and presses OK.
    uFormatEditor::setChooserRunner([](frmChooseAudioFormat& chooser) {
        chooser.cboAudioFormat()->setCurrentIndex(chooser.model().types.indexOfValue(4));
        // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the
        // signal is sent by hand.
        emit chooser.cboAudioFormat()->activated(chooser.cboAudioFormat()->currentIndex());
        testsupport::saveScreenshot(&chooser, QStringLiteral("format-chooser"), QStringLiteral("mp3"));
        QTest::mouseClick(chooser.cmdOK(), Qt::LeftButton);
    });
    QTest::mouseClick(editor.cmdAddFormat(), Qt::LeftButton);
    ASSERT_EQ(editor.Format()->FormatType(), 4);
    EXPECT_EQ(editor.Format()->CommonFormat().BitRate(), 128);
    EXPECT_EQ(changes, 1);
    // This copy keeps the old format alive, so the pointer comparison after Cancel cannot match a
    // new object at a reused address.
    const auto held = editor.Format();
    uFormatEditor::setChooserRunner([](frmChooseAudioFormat& chooser) { QTest::mouseClick(chooser.cmdCancel(), Qt::LeftButton); });
    QTest::mouseClick(editor.cmdAddFormat(), Qt::LeftButton);
    EXPECT_EQ(editor.Format(), held);
    EXPECT_EQ(changes, 1);
}

TEST_F(EditorFixture, ChooserRefusesWhatTheEncoderCannotWrite)
{
    frmChooseAudioFormat chooser;
    chooser.AllowMP3 = true;
    chooser.load();
    chooser.cboAudioFormat()->setCurrentIndex(chooser.model().types.indexOfValue(4));
    emit chooser.cboAudioFormat()->activated(chooser.cboAudioFormat()->currentIndex());
    EXPECT_EQ(chooser.shownPage(), 4);
    QComboBox* rates = chooser.list("cboMP3SampleRate");
    rates->setCurrentIndex(rates->findData(96000));
    emit rates->activated(rates->currentIndex());
    chooser.show();
    QTest::mouseClick(chooser.cmdOK(), Qt::LeftButton);
    // Must stop the test on failure, since first() may not be called on an empty list.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("96000 Hz")));
    // A refusal leaves the Tag empty and the window open, so the rate can be corrected and OK
    // pressed again; only then does the Tag become OK.
    EXPECT_TRUE(chooser.Tag().isEmpty());
    EXPECT_TRUE(chooser.isVisible());
    rates->setCurrentIndex(rates->findData(48000));
    emit rates->activated(rates->currentIndex());
    QTest::mouseClick(chooser.cmdOK(), Qt::LeftButton);
    EXPECT_EQ(chooser.Tag(), QStringLiteral("OK"));
}

TEST_F(EditorFixture, ChooserWithoutASelectionKeepsOkDisabled)
{
    // Declared before the chooser, so it outlives the chooser that is handed its raw pointer.
    auto odd = std::make_shared<CAudioNCT>();
    odd->SetFileFormat(aftMP2, 32000, 128, 2, 0);   // 32000 Hz is not in the rate list
    frmChooseAudioFormat chooser;
    chooser.load();
    chooser.SetInitialFormat(odd.get());
    EXPECT_EQ(chooser.shownPage(), 3);
    EXPECT_FALSE(chooser.cmdOK()->isEnabled());
}

TEST(LogLengthControl, TypedHoursAreLimitedAndLockedBoxesRefuseTyping)
{
    uLogLength control;
    control.show();
    // 49 hours are 2 days of 24 and 1 hour over.
    control.setValue(49);
    EXPECT_EQ(control.txtDays()->text(), QStringLiteral("2"));
    EXPECT_EQ(control.txtTime()->text(), QStringLiteral("1"));
    control.txtTime()->clear();
    QTest::keyClicks(control.txtTime(), QStringLiteral("99"));
    EXPECT_EQ(control.txtTime()->text(), QStringLiteral("23"));
    // The typed 99 was cut to 23, so the value is 2 * 24 + 23 = 71.
    EXPECT_FLOAT_EQ(control.Value(), 71);
    QTest::keyClicks(control.txtDays(), QStringLiteral("x"));   // not a digit: swallowed
    EXPECT_EQ(control.txtDays()->text(), QStringLiteral("2"));
    control.setLocked(true);
    EXPECT_TRUE(control.txtDays()->isReadOnly());
    EXPECT_TRUE(control.txtTime()->isReadOnly());
    testsupport::saveScreenshot(&control, QStringLiteral("log-length"), QStringLiteral("locked"));
}

// A year's days and the last hour of a day stand whole in their boxes, the cursor after them too,
// at the design font and at a larger one; the gallery shows them.
TEST(LogLengthControl, ThreeDigitDaysAndTwoDigitHoursStayWholeAtAnyFont)
{
    uLogLength control;
    control.show();
    control.setValue(365 * 24 + 23);
    ASSERT_EQ(control.txtDays()->text(), QStringLiteral("365"));
    ASSERT_EQ(control.txtTime()->text(), QStringLiteral("23"));
    // Each factor is applied to this copy, so the sizes do not compound, and it is put back for
    // the screenshot.
    const QFont design = control.font();
    for (const double factor : {1.0, 1.25}) {
        QFont f = design;
        f.setPointSizeF(design.pointSizeF() * factor);
        control.setFont(f);
        for (QLineEdit* box : {control.txtDays(), control.txtTime()})
            EXPECT_GE(box->width(), TextRoom::widthFor(box, box->text())) << box->objectName().toStdString() << " " << factor;
        // right() is the last pixel inside the days box, so the boxes may touch but not overlap.
        EXPECT_GT(control.txtTime()->x(), control.txtDays()->geometry().right()) << factor;
    }
    control.setFont(design);
    control.txtDays()->setFocus();
    // Moves the cursor behind the last digit without selecting, the position that needs the most
    // room.
    control.txtDays()->end(false);
    testsupport::saveScreenshot(&control, QStringLiteral("log-length"), QStringLiteral("365-days"));
}
