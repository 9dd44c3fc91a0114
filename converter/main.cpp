// The audio conversion tool: converts one audio file into another format and ends.
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

#include "converter/reencodecommandline.h"
#include "converter/reencoder.h"
#include "platform/profile/localnames.h"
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

    // Names are taken as the bytes given: one that is not UTF-8 still names its own file.
    const ReencodeCommandLine commandLine = ReencodeCommandLine::ReadCommandLine(platform::LocalNames::arguments(argc, argv));
    GeneralUtilities::SetDebugLevel(commandLine.debugLevel());
    for (const QString& ignored : commandLine.ignoredArguments())
        WriteDebugLog(QStringLiteral("Ignoring unknown argument: ") + ignored, dlProcedure);
    for (const QString& repeated : commandLine.repeatedArguments())
        WriteDebugLog(QStringLiteral("Ignoring a repeated switch (the first one counts): ") + repeated, dlProcedure);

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
    WriteDebugLog(QStringLiteral("Start reencode"), dlProcedure);
    Reencoder reencoder(commandLine);
    const int exitCode = reencoder.Run();
    if (exitCode != ReencodeCopied) {
        // The names in the text go out as the bytes they came in as.
        const QByteArray line = "reencode: " + platform::LocalNames::encode(reencoder.errorText()) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    WriteDebugLog(QStringLiteral("End reencode (exit code %1)").arg(exitCode), dlProcedure);
    RemoveExceptionFilter();
    return exitCode;
}
