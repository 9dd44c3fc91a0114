// An output written straight to its file whose close fails: the action log, the error list and the
// debug log say so, at a roll-over and at a stop alike, as they do for a failed conversion.
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/logtypesenums.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace enginetest;
using platform::Clock;

class DirectCloseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440@50"));
    }
    void TearDown() override
    {
        GeneralUtilities::SetDebugLevel(0);
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
    }
    static QString debugText(const QString& folder)
    {
        DebugLog::flush();   // the lines are written by the debug log's thread
        QString text;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromLocal8Bit(f.readAll());
        }
        return text;
    }
    QTimeZone m_zone;
};

TEST_F(DirectCloseTest, AFileThatCannotTakeItsNameIsReported)
{
    struct Case {
        const char* what;
        bool stop;   // closed by a stop, else by the roll-over
    } cases[] = {{"roll-over", false}, {"stop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("directclose"));
        const QString debug = testsupport::makeTempFolder(QStringLiteral("debug"));
        GeneralUtilities::SetDebugPath(debug);
        GeneralUtilities::SetDebugLevel(-1);
        ASSERT_TRUE(startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 30)));
        Host h(8000, 1);
        h.setOutputs({wavFormat(8000, 1)});
        h.recorder.Stream()->setLogPath(folder);
        ASSERT_TRUE(h.recorder.StartLogging());
        h.run(40);   // 09:16:10: 091600 records
        // Something else takes the segment's name while it records.
        const QString target = folder + QStringLiteral("/20250401/0900/091600a.wav");
        {
            QFile blocker(target);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.write("not the recording");
        }
        if (c.stop)
            h.stop();
        else
            h.run(60);   // 09:17:10: 091600 closed by the roll-over
        const QStringList said = h.history.filter(QStringLiteral("Close failed: 091600a.wav: Cannot rename audio file:"));
        ASSERT_EQ(said.size(), 1) << h.history.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(said[0].endsWith(QStringLiteral("; the recording is kept as .091600a.wav.part"))) << said[0].toStdString();
        const QStringList listed = h.errors.filter(QStringLiteral("Cannot rename audio file"));
        ASSERT_EQ(listed.size(), 1) << h.errors.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(listed[0].startsWith(QStringLiteral("Studio <1>: \r\n"))) << listed[0].toStdString();
        EXPECT_TRUE(listed[0].endsWith(QStringLiteral("The recording is kept as\n") + folder
                                       + QStringLiteral("/20250401/0900/.091600a.wav.part")))
            << listed[0].toStdString();
        EXPECT_NE(std::find(h.errorNumbers.begin(), h.errorNumbers.end(), qint32(lawCloseFile)), h.errorNumbers.end());
        EXPECT_TRUE(debugText(debug).contains(QStringLiteral("ERROR: closing ") + target + QStringLiteral(" failed (")));
        // Nothing recorded is lost: the audio waits under its temporary name, the other file as it was.
        EXPECT_GT(QFileInfo(folder + QStringLiteral("/20250401/0900/.091600a.wav.part")).size(), 8000 * 2 * 5);
        QFile blocker(target);
        ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
        EXPECT_EQ(blocker.readAll(), QByteArray("not the recording"));
        if (!c.stop)
            h.stop();
    }
}

}  // namespace
