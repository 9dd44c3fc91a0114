// The capture program's e-mail notifications: NotifyAdmin composes an HTML message, writes one
// message file per recipient into the private message folder and starts the e-mail sending
// program for it, which reports a failed send to the message window. The message folder lies in
// the data folder, which may be on a share: each file is made and written by a worker, and the
// sending program started on the event loop once it is whole (NotifyAdmin returns before that).
#pragma once

#include "capture/engine/cemailsettings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class IHousekeepingHost;
struct MailMessage;

class EmailNotifier {
public:
    // Loads the e-mail settings from "<capture key>\EmailAlertSettings".
    explicit EmailNotifier(IHousekeepingHost& host);

    // The main window's settings object itself; the dialogs read and edit it.
    CEmailSettings& EmailSettings() { return m_settings; }

    // subject: plain text; body: an HTML fragment, inserted as it is (callers escape plain texts);
    // address empty: every enabled administrator, one message each. Never shows a box; failures
    // go to the error list.
    void NotifyAdmin(const QString& sSubject, const QString& sBody, const QString& sAddress);

    // <common program files>/Brindle Shared/Email Stub/postrunner
    static QString DefaultSenderPath();
    QString senderPath() const;
    void setSenderPath(const QString& path);

    // "Arvo Capture v4" unless the program gives its own title.
    void setProgramTitle(const QString& title) { m_programTitle = title; }
    QString programTitle() const { return m_programTitle; }

    // The HTML body around the caller's fragment.
    static QString HtmlBody(const QString& computerName, const QString& sBody);
    // A name or address with a line break or another control character cannot go into a header.
    static bool FitsHeader(const QString& text);

    // The sending program's arguments for one message file.
    QStringList SenderArguments(const QString& messageFile) const;

private:
    QStringList SenderArguments(const QString& server, const QString& messageFile) const;
    // One message file a message, written by a worker; each handed to the sending program in turn.
    void send(const QList<MailMessage>& messages);
    // Starts the sending program for a message file made (notMade says why there is none).
    void start(const QString& to, const QString& program, const QString& server, const QString& file,
               const QString& notMade);
    void report(const QString& to, const QString& failure, const QString& commandLine);

    IHousekeepingHost& m_host;
    CEmailSettings m_settings;
    QString m_senderPath;
    QString m_programTitle = QStringLiteral("Arvo Capture v4");
    // Ends the files' continuations and the sending programs' answers with the notifier.
    QObject m_context;
};
