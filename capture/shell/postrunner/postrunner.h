// The e-mail sending program's one job: deliver the message file named on its command line, delete it
// once sent (only a file named "*.eml"), and report a failure to the message window as
// "EMAIL:FAILURE:" and a text.
#pragma once

#include "capture/shell/postrunner/postrunnercommandline.h"
#include "capture/shell/postrunner/smtpsender.h"

#include <QString>

class Postrunner {
public:
    enum ExitCode { Sent = 0, BadCommandLine = 1, BadMessageFile = 2, SendFailed = 3 };

    // Where the account of the alert e-mails is kept (user name, encoded password).
    static QString settingsKey();
    static constexpr qint64 kMaxMessageBytes = 32 * 1024 * 1024;

    explicit Postrunner(const PostrunnerCommandLine& commandLine);
    int Run();
    QString errorText() const { return m_error; }

    // The stored account, read afresh; empty when no user name is stored.
    static SmtpCredentials StoredCredentials();

private:
    int fail(int exitCode, const QString& text);
    bool readMessage(QByteArray& message);

    PostrunnerCommandLine m_commandLine;
    QString m_error;
};
