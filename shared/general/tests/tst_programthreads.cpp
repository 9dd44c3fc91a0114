// The program's own threads and the drain at its end.
#include "platform/profile/inifile.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>

#include <gtest/gtest.h>

namespace {

QByteArray debugLogOf(const QString& folder, const QString& program)
{
    DebugLog::flush();   // this process's lines are written by the debug log's thread
    QByteArray text;
    for (const QString& name : QDir(folder).entryList({program + QStringLiteral(".*.log")}, QDir::Files)) {
        QFile f(folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            text += f.readAll();
    }
    return text;
}

}  // namespace

// What still runs at the drain's bound is named in one debug line and the drain returns then; once
// it has ended, the next drain finds nothing left.
TEST(ProgramThreads, TheDrainIsBoundedAndNamesWhatDidNotFinish)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("drain"));
    GeneralUtilities::SetDebugLevel(5);
    GeneralUtilities::SetDebugPath(folder + QLatin1Char('/'));
    DebugLog::setProgramName(QStringLiteral("Drain"));
    auto held = std::make_shared<QPromise<void>>();
    held->start();
    const ProgramThreads::Id id =
        ProgramThreads::Start("held", QStringLiteral("a held thread"), [until = held->future()]() mutable { until.waitForFinished(); });
    EXPECT_TRUE(ProgramThreads::Drain(60000)) << "a thread still its starter's is not waited for";
    ProgramThreads::LetGo(id);
    const QFuture<void> work =
        OffLoop::Start(QStringLiteral("held work"), [until = held->future()]() mutable { until.waitForFinished(); });
    EXPECT_FALSE(ProgramThreads::Drain(300));
    const QByteArray said = debugLogOf(folder, QStringLiteral("Drain"));
    EXPECT_TRUE(said.contains("The program ends before these finished within 0.3 s: a held thread; held work"))
        << said.constData();
    EXPECT_EQ(ProgramThreads::Running(), 1);
    held->finish();
    EXPECT_TRUE(ProgramThreads::Drain(60000));
    EXPECT_EQ(ProgramThreads::Running(), 0);
    EXPECT_TRUE(work.isFinished());
    GeneralUtilities::SetDebugLevel(0);
    GeneralUtilities::SetDebugPath(QString());
    DebugLog::setProgramName(QString());
}

// A program's end with its own threads still writing: they finish before the static objects they
// use go (exit 0, every line and value written); one that never ends is named after the bound and
// the program ends without waiting for it and without tearing down under it (exit 3); within a
// stop, the end waits no longer than the stop's bound, and what the stop left behind (a tool held
// by a share) ends the program as a thread that did not finish does.
TEST(ProgramThreads, AProgramsEndWaitsForItsThreadsBoundedAndSaid)
{
    struct Case {
        const char* mode;
        int exitCode;
        std::vector<QByteArray> said;
    };
    const std::vector<Case> cases{
        {"finishes", 0, {"Thread ends", "Worker ends"}},
        {"stuck", 3, {"The program ends before these finished within 0.5 s: a thread that never ends"}},
        // A stop's bound is shorter than the end's own: the end ends with it.
        {"stopping", 5, {"The program's stop leaves this running: a tool held by a share", "a thread that never ends; a tool held by a share"}},
        {"leftbehind", 6, {"The program ends before these finished within 600 s: a tool held by a share"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("programend"));
        const QString settings = folder + QStringLiteral("/Arvo.ini");
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(QStringLiteral(PROGRAMEND_HELPER), {QString::fromLatin1(c.mode), folder + QLatin1Char('/'), settings});
        ASSERT_TRUE(helper.waitForFinished(120000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), c.exitCode);
        const QByteArray log = debugLogOf(folder, QStringLiteral("Ending"));
        for (const QByteArray& line : c.said)
            EXPECT_TRUE(log.contains(line)) << line.constData();
        if (c.exitCode == 0) {
            for (const char* who : {"Thread", "Worker"})
                EXPECT_EQ(platform::IniFile::readString(settings, QString::fromLatin1(who), QStringLiteral("Line"), QString()),
                          QStringLiteral("199"));
        }
    }
}
