// Another program for the message tests: sends texts to a window, runs a window and prints what it
// gets, or holds a claim on a shared folder.
#include "platform/winmsg/messagewindow.h"
#include "platform/winmsg/sharedfolderlock.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QtEndian>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("send")) {
        // send <target> <text>...: every text in turn; exit code = number of failed sends
        int failed = 0;
        for (int i = 3; i < args.size(); ++i)
            failed += platform::sendCopyDataText(args[2], args[i]) ? 0 : 1;
        return failed;
    }
    if (args.size() >= 4 && args[1] == QLatin1String("rawsend")) {
        // rawsend <socket path> <text>: one frame straight to a socket; 0 when acknowledged
        QLocalSocket socket;
        socket.connectToServer(args[2]);
        if (!socket.waitForConnected(2000))
            return 3;
        const QByteArray utf8 = args[3].toUtf8();
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(quint32(utf8.size()), bytes.data());
        socket.write(bytes + utf8);
        socket.flush();
        while (socket.bytesAvailable() < 1) {
            if (!socket.waitForReadyRead(2000))
                return 4;
        }
        return 0;
    }
    if (args.size() >= 3 && args[1] == QLatin1String("listen")) {
        // listen <title>: prints its handle, then each text received; "quit" ends it
        platform::MessageWindow window(args[2]);
        std::printf("handle %lld\n", static_cast<long long>(window.handle()));
        std::fflush(stdout);
        QObject::connect(&window, &platform::MessageWindow::textReceived, [&](const QString& text) {
            std::printf("got %s\n", text.toUtf8().toPercentEncoding(" ").constData());
            std::fflush(stdout);
            if (text == QLatin1String("quit"))
                app.quit();
        });
        return app.exec();
    }
    if (args.size() >= 4 && args[1] == QLatin1String("claim")) {
        // claim <folder> <name or "-">: prints "acquired", "held" or "failed <why>"; an acquired
        // claim is held until standard input ends
        platform::SharedFolderLock lock(args[2], args[3] == QLatin1String("-") ? QString() : args[3]);
        const platform::SharedFolderLock::Result result = lock.acquire();
        if (result == platform::SharedFolderLock::Result::Acquired)
            std::printf("acquired\n");
        else if (result == platform::SharedFolderLock::Result::HeldElsewhere)
            std::printf("held\n");
        else
            std::printf("failed %s\n", lock.problem().toLocal8Bit().constData());
        std::fflush(stdout);
        if (result == platform::SharedFolderLock::Result::Acquired) {
            std::string line;
            while (std::getline(std::cin, line)) {
            }
        }
        return 0;
    }
    return 1;
}
