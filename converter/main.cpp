// The audio conversion tool: converts one audio file into another format and ends.
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

#include "converter/reencodecommandline.h"
#include "converter/reencoder.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/guardedapplication.h"

int main(int argc, char** argv)
{
    // Past a file size limit a write must fail like one on a full disk, not end the process
    // with the copy half made.
    std::signal(SIGXFSZ, SIG_IGN);
    GuardedCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("reencode"));
    DebugLog::setProgramName(QStringLiteral("reencode"));
    DebugLog::setDefaultFolderOnly(true);

    const ReencodeCommandLine commandLine = ReencodeCommandLine::ReadCommandLine(app.arguments().mid(1));
    GeneralUtilities::SetDebugLevel(commandLine.debugLevel());
    for (const QString& ignored : commandLine.ignoredArguments())
        WriteDebugLog(QStringLiteral("Ignoring unknown argument: ") + ignored, 5);

    if (commandLine.status() == ReencodeCommandLine::Status::Help) {
        QTextStream(stdout) << ReencodeCommandLine::helpText(commandLine.helpTopic()) << '\n';
        return ReencodeCopied;
    }
    if (commandLine.status() == ReencodeCommandLine::Status::Rejected) {
        QTextStream(stderr) << "reencode: " << commandLine.error() << "\n\n"
                            << ReencodeCommandLine::usageText() << '\n';
        return ReencodeRejected;
    }

    InstallExceptionFilter();
    WriteDebugLog(QStringLiteral("Start reencode"), 5);
    Reencoder reencoder(commandLine);
    const int exitCode = reencoder.Run();
    if (exitCode != ReencodeCopied)
        QTextStream(stderr) << "reencode: " << reencoder.errorText() << '\n';
    WriteDebugLog(QStringLiteral("End reencode (exit code %1)").arg(exitCode), 5);
    RemoveExceptionFilter();
    return exitCode;
}
