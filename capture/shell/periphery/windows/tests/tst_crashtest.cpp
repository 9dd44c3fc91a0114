// The crash command in a child process: both kinds end the program with the critical line in the
// debug log, and the log that was recording opens afterwards with its audio.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/waveformatrecord.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

namespace {
double audioLength(const QString& path)
{
    auto file = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClass(aftWAV));
    if (!file)
        return -1;
    file->setMemFormat(WaveFormatRecord::pcm(8000, 1, 16));
    if (file->OpenAudioFile(path, fmRead) != 0)
        return -1;
    const double length = file->AudioLength();
    (void)file->CloseAudioFile();   // a reader's close loses nothing
    return length;
}
}  // namespace

TEST(CrashCommand, BothKindsEndTheProgramAndKeepTheRecording)
{
    const struct {
        QString choice;
        QByteArray line;
    } cases[] = {
        {QStringLiteral("GPF"), " CRITICAL ERROR: Access Violation\r\n"},
        {QStringLiteral("Run-time Error"), " CRITICAL ERROR: Division by zero\r\n"},
    };
    for (const auto& c : cases) {
        const QString debug = testsupport::makeTempFolder(QStringLiteral("crashdebug"));
        const QString logFolder = testsupport::makeTempFolder(QStringLiteral("crashlog"));
        QProcess helper;
        helper.start(QStringLiteral(CRASHMENU_HELPER), {c.choice, debug + QLatin1Char('/'), logFolder});
        ASSERT_TRUE(helper.waitForFinished(120000)) << c.choice.toStdString();
        const QByteArray out = helper.readAllStandardOutput();
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << c.choice.toStdString() << out.constData();
        EXPECT_FALSE(out.contains("went on"));
        EXPECT_TRUE(out.contains("Which sort of crash would you like?|Crash Type|GPF,Run-time Error")) << out.constData();

        const QStringList logs = QDir(debug).entryList({QStringLiteral("Harvestor*.log")}, QDir::Files);
        ASSERT_EQ(logs.size(), 1) << c.choice.toStdString();
        QFile log(QDir(debug).filePath(logs.first()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().endsWith(c.line)) << c.choice.toStdString();

        // The closed segment is whole; the one being written opens with its audio up to the last
        // refresh of its sizes (every two seconds of audio).
        const QString hour = logFolder + QStringLiteral("/20250401/0900/");
        EXPECT_NEAR(audioLength(hour + QStringLiteral("091600a.wav")), 60.0, 0.5);
        const QStringList open = QDir(hour).entryList({QStringLiteral(".0917*.part")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(open.size(), 1) << QDir(hour).entryList(QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
        const double length = audioLength(hour + open.first());
        EXPECT_GE(length, 8.0) << c.choice.toStdString();
        EXPECT_LE(length, 10.5) << c.choice.toStdString();
    }
}
