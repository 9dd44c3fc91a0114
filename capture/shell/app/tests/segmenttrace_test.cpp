// The recording segment's lines in the debug log, through the capture program as harvestor builds
// it: its log's writer names every open output it hands a buffer to, says when it checks the
// lengths of a segment's files, and that some were short, also for a segment a stop cut short
// (which the error list does not hear of).
#include "capture/engine/clogrecorder.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/app/tests/programtestsetup.h"
#include "capture/shell/windows/frmavcapture.h"
#include "platform/clock/clock.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/cstream.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every line of the debug logs in folder, one file after another.
QStringList debugLines(const QString& folder)
{
    DebugLog::flush();   // the lines are written by the debug log's thread
    QStringList lines;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile f(folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    }
    return lines;
}

// The trace lines of the segments, as they come: what follows the time and level of each.
QStringList segmentTrace(const QStringList& lines)
{
    static const QRegularExpression traced(
        QStringLiteral("(Call WriteAudioData for [^\\r\\n]*|Check Filesizes|Some files were short)\\s*$"));
    QStringList trace;
    for (const QString& line : lines)
        if (const QRegularExpressionMatch m = traced.match(line); m.hasMatch())
            trace << m.captured(1);
    return trace;
}

class SegmentTrace : public programtest::InUtc {
protected:
    void TearDown() override
    {
        GeneralUtilities::SetDebugLevel(0);
        InUtc::TearDown();
    }
};

// Two outputs recorded across a boundary, then stopped 20 s into the next segment: each buffer
// names output 0, then output 1; the boundary's close and the stop's close check the lengths, and
// only the stopped segment's files are short.
TEST_F(SegmentTrace, TheWriterNamesEachOutputItWritesAndEveryLengthCheck)
{
    programtest::prepare();
    platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 50), QTimeZone::utc()));
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("trace"))).canonicalFilePath();
    const QString logFolder = folder + QStringLiteral("/Traced");
    const QString debugFolder = folder + QStringLiteral("/debug");
    ASSERT_TRUE(QDir().mkpath(logFolder));
    ASSERT_TRUE(QDir().mkpath(debugFolder));
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(QStringLiteral("Traced"));
    log.setlogNum(1);
    DemoLog::setOutputs(log, {DemoLog::wavFormat(44100, 2), DemoLog::wavFormat(44100, 2)});
    ASSERT_TRUE(DemoLog::saveAutostartLog(log, logFolder, 44100, 2));
    GeneralUtilities::SetDebugPath(debugFolder);
    GeneralUtilities::SetDebugLevel(5);

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(recorder->Stream()->Running) << w.Errors().text().toStdString();
    programtest::runClock(30000);   // to 10:01:20
    recorder->StopLogging();
    recorder->WaitUntilStopped();   // the log's writer has closed its files
    const QString errors = w.Errors().text();
    w.Unload();
    GeneralUtilities::SetDebugLevel(0);

    const QStringList trace = segmentTrace(debugLines(debugFolder));
    const qsizetype firstCheck = trace.indexOf(QStringLiteral("Check Filesizes"));
    const qsizetype secondCheck = trace.indexOf(QStringLiteral("Check Filesizes"), firstCheck + 1);
    ASSERT_GT(firstCheck, 0) << trace.join(QLatin1Char('|')).toStdString();
    ASSERT_GT(secondCheck, firstCheck + 1) << trace.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(trace.count(QStringLiteral("Check Filesizes")), 2);
    // The buffers of both segments: output 0, then output 1, for each.
    qsizetype buffers = 0;
    for (qsizetype i = 0; i < secondCheck; ++i) {
        if (i == firstCheck)
            continue;
        const QString expected = QStringLiteral("Call WriteAudioData for output %1").arg(buffers % 2);
        EXPECT_EQ(trace[i], expected) << "line " << i << " of " << trace.join(QLatin1Char('|')).toStdString();
        ++buffers;
    }
    EXPECT_EQ(buffers % 2, 0);
    EXPECT_GE(buffers / 2, 10);   // 30 s of audio in buffers of a few seconds at most
    // The first close is of a whole segment (its start is silence up to the first buffer); the
    // stop's files hold 20 s of their minute.
    EXPECT_EQ(trace.mid(secondCheck), QStringList{QStringLiteral("Check Filesizes")} << QStringLiteral("Some files were short"));
    EXPECT_FALSE(errors.contains(QStringLiteral("were not of the correct length"))) << errors.toStdString();
}

}  // namespace
