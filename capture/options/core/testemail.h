// The test e-mail of the options window: one message file per administrator, each handed to the
// e-mail sending program with the server typed on the page.
#pragma once

#include "capture/engine/asciitextfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

class TestEmail {
public:
    struct Admin {
        QString name;
        QString address;
    };
    // Starts the sending program without waiting; answered (on context's thread, while it lives)
    // with whether it started, and why not.
    using Answer = std::function<void(bool started, const QString& error)>;
    using Starter =
        std::function<void(const QString& program, const QStringList& arguments, QObject* context, Answer answered)>;
    // One error-list entry per administrator that could not be sent to.
    using Failed = std::function<void(const QString& entry)>;

    // The checks before anything is composed: "" when the test may go ahead, else the warning.
    static QString Check(const QString& server, const QString& from, int adminCount);

    // The message without its To field. `title` is the program's title ("Arvo Capture v4").
    static MailMessage Compose(const QString& title, const QString& computer, const QString& from);
    static QString HtmlBody(const QString& computer);

    // "/server:<server>", "/hwnd:<window>", "/file:<file>": one argument each, never a shell line.
    static QStringList Arguments(const QString& server, qint64 messageWindow, const QString& file);
    // The e-mail sending program: "<common files>/Brindle Shared/Email Stub/postrunner".
    static QString DefaultProgram();
    static void StartDetached(const QString& program, const QStringList& arguments, QObject* context, Answer answered);

    // Writes one message file per administrator into `folder` and starts `program` for it; returns
    // the files handed to a start. A file that cannot be written, or whose program does not start,
    // is deleted and its entry told to `failed`: at once, or as the start is answered (on context's
    // thread, while it lives). The files are written on the caller's thread.
    static QStringList Send(const MailMessage& message, const QList<Admin>& admins, const QString& server,
                            qint64 messageWindow, const QString& folder, const QString& program, QObject* context,
                            Failed failed, const Starter& starter = &TestEmail::StartDetached);

    // Send in two steps, for a caller whose message folder may lie on a share: the files, one per
    // administrator in order, made and written where a wait costs nothing ("" file with the reason
    // where none was written)...
    struct Written {
        QString file;
        QString failure;
    };
    static QList<Written> WriteFiles(const MailMessage& message, const QList<Admin>& admins, const QString& folder);
    // ...then the sending program started for each, as Send does; a file whose program did not
    // start is handed to remove.
    static QStringList StartAll(const QList<Written>& written, const QList<Admin>& admins, const QString& server,
                                qint64 messageWindow, const QString& program, QObject* context, Failed failed,
                                const Starter& starter, std::function<void(const QString& file)> remove);
};
