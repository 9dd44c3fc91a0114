// The mail server as the settings give it: "host", "host:port", "[v6 address]" or "[v6 address]:port".
#pragma once

#include <QString>

class SmtpServerAddress {
public:
    static constexpr int kDefaultPort = 25;
    static constexpr int kSmtpsPort = 465;

    // Refuses blanks, control characters and anything that could change what the server URL means.
    static SmtpServerAddress Parse(const QString& text);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString host() const { return m_host; }   // without brackets
    int port() const { return m_port; }
    QByteArray url() const;                   // "smtp://host:port", "smtps://host:465"
    QString displayText() const;              // "host port N", free of colons for the failure report

private:
    QString m_host;
    int m_port = kDefaultPort;
    QString m_error;
};
