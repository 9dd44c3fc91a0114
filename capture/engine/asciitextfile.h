// Composed alert e-mails and the US-ASCII message files the e-mail sending program delivers.
#pragma once

#include <QString>
#include <QStringList>

struct MailMessage {
    QString From;
    QStringList To;
    QString Subject;
    QString HtmlBody;
};

// The whole message as US-ASCII text: headers (non-ASCII words encoded), a multipart/alternative
// body with a plain-text part made from the HTML and the HTML part, both quoted-printable UTF-8.
// A header value may end in one CR LF (dropped); any other CR or LF in it raises RaisedError 5.
QByteArray ComposeMessageText(const MailMessage& message);

// Writes the message file, creating its folder (mode 0700) when missing and replacing an
// existing regular file; never writes through a link. Errors raise RaisedError.
void WriteAsciiTextFile(const MailMessage& message, const QString& sFile);

// A new, empty message file with a name of its own in a private (0700) folder, created
// exclusively; the empty text when none can be made.
QString NewMessageFile(const QString& folder);

// The plain text of an HTML body: line breaks for <br /> and block ends, tags dropped, entities
// decoded.
QString HtmlToPlainText(const QString& html);
