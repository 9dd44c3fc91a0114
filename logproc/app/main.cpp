// agetrim: the log processor program. Standardises, archives and deletes recorded hours on their
// dates, shows its progress in a window (offscreen when there is no display) and exits or waits.
#include "logproc/core/logproccommandline.h"
#include "logproc/core/logprocessor.h"
#include "logproc/core/singlecopy.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/childspawner.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/messageboxcodes.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/guardedapplication.h"

#include "logproc/window/frmprocesslogs.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any file is open: the conversion tool is started by this process, which holds no file
    // of a log (a child holding one would wait at its exec on a share that stopped answering).
    platform::ChildSpawner::StartEarly();
    // Before anything is written: a file size limit must fail a write, not end the program.
    PrepareProgram();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LogProcCommandLine cmd = LogProcCommandLine::parse(arguments);

    GeneralUtilities::SetDebugLevel(cmd.debugLevel);
    WriteDebugLog(QStringLiteral("Start Sub Main"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("Debug level = %1").arg(cmd.debugLevel), dlProcedure);
    InstallExceptionFilter();
    AVAudio::SetWriteIndirect(true);

    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool interactive = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (interactive) {
        GeneralUtilities::SetMessageBoxHandler(FrmProcessLogs::showMessageBox);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Log Processor"));

    // A settings store that exists but cannot be read is left alone: without it there is no log
    // list, and the processor says so rather than reporting a list that is not there.
    if (const QString problem = platform::RegistryStore::instance().readProblem(); !problem.isEmpty()) {
        const QString text = QStringLiteral("Log Processor: cannot start: the settings store %1 cannot be read (%2)")
                                 .arg(platform::RegistryStore::instance().fileName(), problem);
        WriteDebugLog(text, dlProcedure);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        WriteDebugLog(QStringLiteral("End Sub Main"), dlProcedure, 2);
        RemoveExceptionFilter();
        return 1;
    }

    SingleCopy single;
    if (!single.acquire(cmd.key)) {
        if (single.anotherCopyRuns()) {
            const QString text = QStringLiteral("There is already a copy of the Log Processor running!");
            WriteDebugLog(text, dlProcedure);
            if (!cmd.silent) {
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
                GeneralUtilities::CustomMessageBox(text, {QStringLiteral("default:OK")}, QStringLiteral("Log Processor"), vbCritical);
            }
        } else {
            // Whether another copy works on the logs cannot be told: say why, also with /SILENT.
            const QString text = QStringLiteral("Log Processor: cannot start: the single-copy test failed: ") + single.problem();
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
        WriteDebugLog(QStringLiteral("End Sub Main"), dlProcedure, 2);
        RemoveExceptionFilter();
        return 1;
    }

    LogProcessor engine(cmd);
    QObject::connect(&engine, &LogProcessor::unloaded, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QObject::connect(&engine, &LogProcessor::endNotice, &app,
                     [](const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); });
    QObject::connect(&engine, &LogProcessor::startNotice, &app,
                     [](const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); });
    FrmProcessLogs window(&engine);
    window.Open(cmd.silent);
    engine.start();
    WriteDebugLog(QStringLiteral("End Sub Main"), dlProcedure, 2);
    const int rc = app.exec();
    engine.unload();
    RemoveExceptionFilter();
    return rc;
}
