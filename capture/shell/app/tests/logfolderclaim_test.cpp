// A log whose folder another copy records, through the capture program as harvestor builds it: its
// start is refused where the operator sees it, nothing is made in the folder, and the log starts
// once the other copy has let the folder go.
#include "capture/engine/clogrecorder.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/app/tests/programtestsetup.h"
#include "capture/shell/windows/frmavcapture.h"
#include "shared/logmodel/cstream.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

QStringList entriesUnder(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    all.sort();
    return all;
}

TEST(LogFolderClaim, ALogAnotherCopyRecordsIsNotStartedHere)
{
    programtest::prepare();
    const QString logFolder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("claimed"))).canonicalFilePath();
    ASSERT_TRUE(programtest::seedWavLog(logFolder, QStringLiteral("Claimed")));
    const QStringList before = entriesUnder(logFolder);

    // Another copy's claim on the folder, in a process of its own.
    QProcess other;
    other.start(QStringLiteral(WINMSG_HELPER), {QStringLiteral("claim"), logFolder, QStringLiteral("-")});
    ASSERT_TRUE(testsupport::pollUntil([&] { return other.canReadLine() || other.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(other.readLine().trimmed(), QByteArray("acquired"));

    {
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        EXPECT_FALSE(recorder->Stream()->Running);
        EXPECT_TRUE(w.Errors().text().contains(
            QStringLiteral("Another copy of Arvo Capture v4 records this log (%1): this copy does not record it").arg(logFolder)))
            << w.Errors().text().toStdString();
        EXPECT_EQ(entriesUnder(logFolder), before);

        other.closeWriteChannel();
        ASSERT_TRUE(other.waitForFinished(10000));
        recorder->StartLogging();
        EXPECT_TRUE(recorder->Stream()->Running);
        recorder->StopLogging();
        w.Unload();
    }
    programtest::finish();
}

}  // namespace
