// Delivers one message to an SMTP server with libcurl: STARTTLS whenever the server offers it,
// and the account's user name and password when one is set (then only over TLS).
#pragma once

#include "capture/shell/postrunner/smtpserveraddress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct SmtpCredentials {
    QString userName;
    QString password;   // never written to a debug line or a report
    bool isSet() const { return !userName.isEmpty(); }
};

class SmtpSender {
public:
    struct Result {
        bool sent = false;
        QString error;   // one line, without colons, for "EMAIL:FAILURE:" reports
    };

    // Limits of one delivery (seconds).
    static constexpr long kConnectTimeout = 30;
    static constexpr long kTotalTimeout = 300;

    // caFile: a certificate file of a site's own authority for the server's certificate; empty
    // for the system's authorities.
    static Result Send(const SmtpServerAddress& server, const QString& sender, const QStringList& recipients,
                       const QByteArray& message, const SmtpCredentials& credentials, const QString& caFile = {});

    // Control characters and colons made harmless and the length capped, so a failure text
    // survives the colon-separated report whole.
    static QString ReportText(const QString& text);
};
