// The sender and recipients of a message file, read from its From and To headers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class MailEnvelope {
public:
    // Reads the header section (up to the first empty line): folded lines are joined, encoded
    // words decoded, and each address taken from its angle brackets or as given.
    static MailEnvelope Read(const QByteArray& message);

    // "name <a@b>, c@d; e@f" -> ["a@b", "c@d", "e@f"]; separators inside quotes or brackets do not count.
    static QStringList Addresses(const QString& headerValue);
    // RFC 2047 encoded words (B and Q, UTF-8 or Latin-1) in a header value.
    static QString DecodeWords(const QString& headerValue);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString sender() const { return m_sender; }
    QStringList recipients() const { return m_recipients; }

private:
    QString m_sender;
    QStringList m_recipients;
    QString m_error;
};
