// A capture program in miniature for the crash test: one log recording on a virtual device, the
// menu bar with "/crash", and the crash command answered with the kind given.
//   crashmenu_helper <GPF|Run-time Error> <debug folder> <log folder>
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "capture/shell/periphery/windows/mainmenus.h"
#include "menutesthost.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"

int main(int argc, char** argv)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    GeneralUtilities::SetDebugLevel(5);
    GeneralUtilities::SetDebugPath(args.at(2));
    DebugLog::setProgramName(QStringLiteral("Harvestor"));
    platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440@50"));
    if (!enginetest::startClockStored("UTC", QDate(2025, 4, 1), QTime(9, 15, 50)))
        return 3;
    InstallExceptionFilter();

    enginetest::Host log(8000, 1);
    log.setOutputs({enginetest::wavFormat(8000, 1)});
    log.recorder.Stream()->setLogPath(args.at(3));
    if (!log.recorder.StartLogging())
        return 4;
    log.run(80);   // 09:17:10: segment 0916 closed, 0917 ten seconds in

    MenuTestHost host;
    host.commandLine = {QStringLiteral("/CRASH")};
    MainMenus menus(host);
    menus.Build();
    menus.ApplyLoadStates();
    if (!menus.action(QStringLiteral("mnuCrashSystem"))->isVisible())
        return 5;
    const QString choice = args.at(1);
    GeneralUtilities::SetMessageBoxHandler([choice](const QString& prompt, const QStringList& buttons, const QString& title, int) {
        std::printf("%s|%s|%s\n", qPrintable(prompt), qPrintable(title), qPrintable(buttons.join(QLatin1Char(','))));
        std::fflush(stdout);
        return choice;
    });
    QTimer::singleShot(0, [&] { menus.action(QStringLiteral("mnuCrashSystem"))->trigger(); });
    app.exec();
    std::printf("went on after the crash command\n");
    return 0;
}
