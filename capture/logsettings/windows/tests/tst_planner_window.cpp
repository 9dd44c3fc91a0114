// The planner window: relaying saves, the saved hours of the editable log, the close question.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "capture/logsettings/core/driveinfo.h"
#include "capture/logsettings/core/tests/plannertestlogs.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "platform/widgetry/generalutilities.h"
#include "testsupport/screenshots.h"

namespace {
class PlannerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriveInfo::setSource({[](const QString& path) { return DriveInfo::WindowsDriveKey(path); },
                              [](const QString&) { return 500e9; }});
        // The handler is global and captures this fixture, so TearDown has to clear it before the
        // object goes away.
        GeneralUtilities::SetMessageBoxHandler(
            [this](const QString& prompt, const QStringList& buttons, const QString& title, int) {
                asked << prompt + QStringLiteral(" | ") + title + QStringLiteral(" | ") + buttons.join(QLatin1Char(','));
                return answer;
            });
        // Made after both hooks are in place, so a drive lookup or question during construction
        // already meets them.
        window = std::make_unique<frmDiskSpaceCalc>();
        QObject::connect(window.get(), &frmDiskSpaceCalc::SaveLog, [this](CLog& log) { saved << log.logNum(); });
        one = plannerLog(1, QStringLiteral("One"), 24, 48, 72);
        two = plannerLog(2, QStringLiteral("Two"), 10, 20, 30);
        window->uDiskSpaceCalc1()->AddLog(QStringLiteral("C:\\One"), *one);
        window->uDiskSpaceCalc1()->AddLog(QStringLiteral("C:\\Two"), *two);
        window->uDiskSpaceCalc1()->setEditableLog(2);
        window->show();
    }
    void TearDown() override
    {
        // The window goes first, while the logs it was given and the hooks still exist. Left to
        // member destruction, which runs in reverse order of declaration, the logs would die
        // before it.
        window.reset();
        GeneralUtilities::SetMessageBoxHandler({});
        DriveInfo::resetSource();
    }

    std::unique_ptr<frmDiskSpaceCalc> window;
    std::unique_ptr<CLog> one, two;
    QStringList asked;
    // Log numbers in the order the SaveLog signals arrive.
    QList<int> saved;
    // Stays a null string until a test sets it, which the window treats like a dismissed box.
    QString answer;
};
}

TEST_F(PlannerWindow, ClosingWithoutEditsAsksNothing)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Disk Space Calculator"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("planner-window"), QStringLiteral("open"));
    // Pictures, not letters, on the tool buttons; the tip names each and is its accessible name.
    const struct {
        const char* name;
        const char* tip;
    } buttons[] = {{"cmdSave", "Save"},
                   {"cmdViewHours", "View as Hours"},
                   {"cmdViewDays", "View as Days"},
                   {"cmdFitLogs", "Fit Logs into Available Disk Space"},
                   {"chkLockLogs", "Lock editing of the other Logs"}};
    for (const auto& b : buttons) {
        auto* button = window->findChild<QToolButton*>(QLatin1String(b.name));
        // An assertion that ends the test, because the lines below dereference the button.
        ASSERT_TRUE(button) << b.name;
        EXPECT_TRUE(button->text().isEmpty()) << b.name;
        EXPECT_FALSE(button->icon().isNull()) << b.name;
        EXPECT_EQ(button->toolTip(), QLatin1String(b.tip));
        EXPECT_EQ(button->accessibleName(), QLatin1String(b.tip));
    }
    // The bands place their captions whole: "GB free space" and the capacity are not cut.
    for (const char* label : {"lblFitBuffer1", "lblFitBuffer2", "lblCapacity", "lblDiskSpace"}) {
        auto* l = window->findChild<QLabel*>(QLatin1String(label));
        ASSERT_TRUE(l) << label;
        EXPECT_GE(l->width(), l->sizeHint().width()) << label << " " << l->text().toStdString();
    }
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(asked.isEmpty());
    // -1 is the value that stands when nothing was saved.
    EXPECT_EQ(window->SavedStandardHours, -1);
}

TEST_F(PlannerWindow, CloseQuestionAnswers)
{
    // Marks the data as changed without editing a period, which is enough to bring up the question
    // on closing.
    window->uDiskSpaceCalc1()->setDataChanged(true);
    for (const QString& keep : {QStringLiteral("Cancel"), QString()}) {   // a dismissed box is Cancel
        answer = keep;
        EXPECT_FALSE(window->close()) << keep.toStdString();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->uDiskSpaceCalc1()->DataChanged());
    }
    EXPECT_EQ(asked.first(), QStringLiteral("Do you want to save your changes to the logs? | Save Log Period Changes? | "
                                            "left:Don't Save,right:default:Save,right:Cancel"));
    // The same window has refused two closes by now, so this also shows that a refusal leaves it
    // able to close later.
    answer = QStringLiteral("Don't Save");
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(window->SavedStandardHours, -1);
}

TEST_F(PlannerWindow, SaveRelaysEveryLogAndKeepsTheEditableLogsHours)
{
    window->uDiskSpaceCalc1()->setDataChanged(true);
    answer = QStringLiteral("Save");
    EXPECT_TRUE(window->close());
    EXPECT_EQ(saved, (QList<int>{1, 2}));
    // Hours 10, 20 and 30 belong to log 2, the editable one; log 1 would have given 24, 48 and 72.
    EXPECT_EQ(window->SavedStandardHours, 10);
    EXPECT_EQ(window->SavedArchiveHours, 20);
    EXPECT_EQ(window->SavedDeleteHours, 30);
    EXPECT_EQ(window->uDiskSpaceCalc1()->model().LogCount(), 0);   // each use starts empty
}

TEST_F(PlannerWindow, ThePlannerFillsTheWindowAfterMinimising)
{
    window->resize(600, 400);
    window->showMinimized();
    window->showNormal();
    // Differs from the size before minimising, so a planner left at 600 by 400 would fail the
    // check below.
    window->resize(640, 420);
    EXPECT_EQ(window->uDiskSpaceCalc1()->geometry(), QRect(0, 0, 640, 420));
}
