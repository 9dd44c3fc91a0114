// A log folder on a disk that stalls (as a share whose server has gone): the directory wizard's look
// at a typed folder and the log entry dialog's OK and Reload read the folder's settings file on a
// worker while the loop turns. The loop never calls on the disk, and each has its answer once the
// disk goes on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Common/Components/DirTree/windows/avdirentry.h"
#include "Common/Components/DirTree/windows/frmlogentry.h"
#include "directories/windows/frmdirwizard.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/logtypes/carvodirentry.h"
#include "testsupport/polling.h"
#include "testsupport/stallhere.h"

namespace {

namespace stall = testsupport::stallhere;

constexpr int kSafetyThawMs = 60000;
constexpr int kTurns = 40;

// Freezes the disk and lets it go after the loop has turned kTurns times, noting the loop's calls on
// the disk until then. A loop held on the disk turns no more: the safety thaw lets it go and the
// noted calls fail the test.
class ThawAfterTurns {
public:
    ThawAfterTurns()
    {
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] {
            if (++m_turns != kTurns)
                return;
            m_loopWaits = stall::loopWaits();
            stall::thaw();
            m_tick.stop();
        });
        stall::freeze();
        m_safety = std::make_unique<stall::ThawAfter>(kSafetyThawMs);
        m_tick.start();
    }
    bool thawed() const { return m_turns >= kTurns; }
    QStringList loopWaits() const { return m_loopWaits; }

private:
    QTimer m_tick;
    int m_turns = 0;
    QStringList m_loopWaits;
    std::unique_ptr<stall::ThawAfter> m_safety;
};

TEST(StalledLogFolder, TheWizardAndTheEntryDialogLookAtALogFolderOffTheLoop)
{
    if (stall::ranInChild())
        return;
    const QString folder = stall::root() + QStringLiteral("/Studio");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile ini(folder + QStringLiteral("/Arvo.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\r\nName=Studio S\r\nGUID={11111111-2222-3333-4444-555555555555}\r\n");
    }
    QStringList boxes;
    MessageBoxes::SetMsgBoxHandler([&](const QString& p, int, const QString&) {
        boxes << p;
        return int(vbOK);
    });

    // The wizard: the folder typed while the disk stalls; Next waits, disabled, for its answer.
    frmDirWizard wizard;
    wizard.show();
    wizard.cmdNext()->click();
    ASSERT_EQ(wizard.currentPage(), 1);
    {
        const ThawAfterTurns stalled;
        wizard.txtLogPath()->setText(folder);
        EXPECT_FALSE(wizard.cmdNext()->isEnabled());
        ASSERT_TRUE(testsupport::pollUntil([&] { return stalled.thawed(); }, 2 * kSafetyThawMs));
        EXPECT_TRUE(stalled.loopWaits().isEmpty()) << stalled.loopWaits().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(testsupport::pollUntil([&] { return wizard.cmdNext()->isEnabled(); }, kSafetyThawMs));

    // The entry dialog: OK and Reload wait for the folder with the loop turning.
    frmLogEntry dialog;
    dialog.EditEntry()->txtLogLocation()->setText(folder);
    dialog.show();
    {
        const ThawAfterTurns stalled;
        QTest::mouseClick(dialog.cmdOK(), Qt::LeftButton);
        EXPECT_TRUE(stalled.thawed()) << "OK did not wait for the folder";
        EXPECT_TRUE(stalled.loopWaits().isEmpty()) << stalled.loopWaits().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(dialog.isVisible()) << boxes.join(QLatin1Char('|')).toStdString();
    {
        const ThawAfterTurns stalled;
        dialog.EditEntry()->ReloadFromLogFolder();
        EXPECT_TRUE(stalled.thawed()) << "Reload did not wait for the folder";
        EXPECT_TRUE(stalled.loopWaits().isEmpty()) << stalled.loopWaits().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(dialog.EditEntry()->txtLogName()->text(), QStringLiteral("Studio S"));
    EXPECT_EQ(dialog.LogEntry()->GUID(), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    MessageBoxes::SetMsgBoxHandler({});
}

}  // namespace
