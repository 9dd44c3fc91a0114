// A program whose own threads are still at work when its main comes to its end.
// "finishes <debug folder> <settings file>": a thread of the program and work off the loop write the
// debug log and a settings file from the moment main ends: the end waits for them (they use the
// debug log's state and the settings files' read cache, which go with the static objects), then
// the program exits with 0.
// "stuck <debug folder>": a thread that never ends: the end gives up after its bound, names it in
// the debug log and the program exits with 3, leaving what the thread uses as it is.
// "stopping <debug folder>": the same within a stop whose bound (0.5 s) ends before the end's own:
// exits with 5, naming the thread and what the stop left behind.
// "leftbehind <debug folder>": the stop left something behind and nothing else runs: exits with 6.
#include "platform/profile/inifile.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>
#include <QPromise>

#include <future>
#include <memory>

namespace {

void writeLines(const QString& who, const QString& settings)
{
    for (int i = 0; i < 200; ++i) {
        WriteDebugLog(QStringLiteral("%1 %2").arg(who).arg(i), dlFailure);
        platform::IniFile::writeString(settings, who, QStringLiteral("Line"), QString::number(i));
        (void)platform::IniFile::readString(settings, who, QStringLiteral("Line"), QString());
    }
    WriteDebugLog(who + QStringLiteral(" ends"), dlFailure);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    GeneralUtilities::SetDebugLevel(5);
    GeneralUtilities::SetDebugPath(args.at(2));
    DebugLog::setProgramName(QStringLiteral("Ending"));
    if (args.at(1) == QLatin1String("finishes") && args.size() >= 4) {
        const QString settings = args.at(3);
        auto go = std::make_shared<QPromise<void>>();
        go->start();
        ProgramThreads::LetGo(ProgramThreads::Start("end-thread", QStringLiteral("a thread writing at the end"),
                                                    [go = go->future(), settings]() mutable {
                                                        go.waitForFinished();
                                                        writeLines(QStringLiteral("Thread"), settings);
                                                    }));
        (void)OffLoop::Start(QStringLiteral("work writing at the end"), [go = go->future(), settings]() mutable {
            go.waitForFinished();
            writeLines(QStringLiteral("Worker"), settings);
        });
        go->finish();   // main ends now
        ProgramThreads::EndUnlessDrained(4, 60000);
        return 0;
    }
    if (args.at(1) == QLatin1String("stopping")) {
        // A stop whose bound is short: the end waits no longer than it, whatever its own bound.
        ProgramThreads::BeginStop(500);
        ProgramThreads::LetGo(ProgramThreads::Start("end-thread", QStringLiteral("a thread that never ends"), [] {
            std::promise<void> never;
            never.get_future().wait();
        }));
        ProgramThreads::LeftBehind(QStringLiteral("a tool held by a share"));
        ProgramThreads::EndUnlessDrained(5, 600000);
        return 0;
    }
    if (args.at(1) == QLatin1String("leftbehind")) {
        // Nothing of the program's own still runs, but the stop left something behind.
        ProgramThreads::LeftBehind(QStringLiteral("a tool held by a share"));
        ProgramThreads::EndUnlessDrained(6, 600000);
        return 0;
    }
    if (args.at(1) == QLatin1String("stuck")) {
        ProgramThreads::LetGo(ProgramThreads::Start("end-thread", QStringLiteral("a thread that never ends"), [] {
            std::promise<void> never;
            never.get_future().wait();
        }));
        ProgramThreads::EndUnlessDrained(3, 500);
        return 0;
    }
    return 2;
}
