// The e-mail sending program: delivers one message file the capture program wrote and ends.
#include "capture/shell/postrunner/postrunner.h"
#include "capture/shell/postrunner/postrunnercommandline.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/guardedapplication.h"

#include <QTextStream>

// Turns the arguments into a PostrunnerCommandLine, lets Postrunner do the delivery and hands its
// exit code to the calling process. A lone help switch prints the usage and ends before anything
// is logged or sent. An invalid command line is not caught here: Run() refuses it, so it is
// reported like any other failure.
int main(int argc, char** argv)
{
    GuardedCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("postrunner"));
    DebugLog::setProgramName(QStringLiteral("postrunner"));
    DebugLog::setDefaultFolderOnly(true);

    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 1 && (arguments.first() == QLatin1String("/?") || arguments.first() == QLatin1String("--help"))) {
        QTextStream(stdout) << PostrunnerCommandLine::usageText() << '\n';
        return 0;
    }
    const PostrunnerCommandLine commandLine = PostrunnerCommandLine::Read(arguments);
    // Set before the first log call, so that the level from the command line already applies to
    // the start message.
    GeneralUtilities::SetDebugLevel(commandLine.debugLevel());
    InstallExceptionFilter();
    WriteDebugLog(QStringLiteral("Start postrunner"), dlProcedure, 1);
    Postrunner postrunner(commandLine);
    const int exitCode = postrunner.Run();
    if (exitCode != Postrunner::Sent)
        QTextStream(stderr) << "postrunner: " << postrunner.errorText() << '\n';
    WriteDebugLog(QStringLiteral("End postrunner (exit code %1)").arg(exitCode), dlProcedure, 2);
    RemoveExceptionFilter();
    return exitCode;
}
