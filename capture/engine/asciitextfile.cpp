// The MIME writer of alert e-mails.
#include "capture/engine/asciitextfile.h"

#include "platform/errors/raisederror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a MailMessage into the bytes of a MIME e-mail and puts them in a file. ComposeMessageText
// checks the header values, encodes them and adds the body twice, as plain text derived from the
// HTML and as the HTML itself. WriteAsciiTextFile composes first and only then touches the disk,
// while NewMessageFile reserves an unused name that it can later fill. No state is kept between
// calls; writing fails with a RaisedError, reserving a name with an empty string.
const QString kSource = QStringLiteral("WriteAsciiTextFile");

QString headerValue(const QString& name, QString value)
{
    // Only one trailing CR LF is forgiven. A break left inside the value would end the header
    // early and let the rest pass as further headers.
    if (value.endsWith(QLatin1String("\r\n")))
        value.chop(2);
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        throw RaisedError(5, kSource, QStringLiteral("The %1 of a message may not hold a line break").arg(name));
    return value;
}

// Tab is the one control character accepted. The others, DEL included, make the text count as not
// ASCII, so a header holding one goes out as an encoded word.
bool isAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c != QLatin1Char('\t')))
            return false;
    return true;
}

// An encoded word for a header value that is not plain ASCII.
QByteArray encodeHeader(const QString& value)
{
    if (isAscii(value))
        return value.toLatin1();
    // For example, "é" is the bytes C3 A9 in UTF-8 and becomes "=?UTF-8?B?w6k=?=".
    return "=?UTF-8?B?" + value.toUtf8().toBase64() + "?=";
}

// An address header's entry: a name outside ASCII becomes an encoded word of its own, so the
// address in angle brackets stays readable to every mail reader.
QByteArray encodeAddress(const QString& value)
{
    if (isAscii(value))
        return value.toLatin1();
    static const QRegularExpression form(QStringLiteral("^(.*?)\\s*<([^<>]*)>$"));
    const QRegularExpressionMatch match = form.match(value);
    // Without the "name <address>" form, or with an address that is itself outside ASCII, the
    // whole value becomes one encoded word.
    if (!match.hasMatch() || !isAscii(match.captured(2)))
        return encodeHeader(value);
    const QString name = match.captured(1).trimmed();
    return (name.isEmpty() ? QByteArray() : encodeHeader(name) + ' ') + '<' + match.captured(2).toLatin1() + '>';
}

// Works on UTF-8 bytes, so a character outside ASCII becomes several escapes: "é" gives "=C3=A9".
// CR LF and a lone LF both come out as CR LF.
QByteArray quotedPrintable(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    int lineLength = 0;
    auto put = [&](const QByteArray& piece) {
        // The limit is 75 because the soft break adds a "=", which brings the line to the 76
        // characters quoted-printable allows. Pieces are placed whole, so an escape is never split
        // across lines.
        if (lineLength + piece.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += int(piece.size());
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
            out += "\r\n";
            lineLength = 0;
            ++i;
        } else if (c == '\n') {
            out += "\r\n";
            // A space stays as it is only when another character follows on the same line. At a
            // line's end or the end of the text it becomes "=20", since mail systems may strip
            // trailing blanks.
            lineLength = 0;
        } else if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && i + 1 < utf8.size() && utf8[i + 1] != '\r' &&
                                                         utf8[i + 1] != '\n')) {
            put(QByteArray(1, char(c)));
        } else {
            put(QByteArray("=") + QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
        }
    }
    return out;
}

}  // namespace

QString HtmlToPlainText(const QString& html)
{
    QString text = html;
    // Breaks in the HTML source go first, so the only ones in the result are those made from tags
    // in the next step.
    text.replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QString());
    text.replace(QRegularExpression(QStringLiteral("<br\\s*/?>|</p>|</div>"), QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral("\n"));
    // Tags are dropped before entities are decoded; otherwise text such as "&lt;b&gt;" would turn
    // into a tag and vanish.
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Must stay last: "&amp;lt;" then ends as the literal "&lt;" and is not decoded a second time
    // into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QByteArray ComposeMessageText(const MailMessage& message)
{
    const QString from = headerValue(QStringLiteral("sender"), message.From);
    QStringList to;
    for (const QString& address : message.To)
        to << headerValue(QStringLiteral("recipient"), address);
    const QString subject = headerValue(QStringLiteral("subject"), message.Subject);
    // The "=_" in the boundary cannot occur in quoted-printable output, where "=" is followed by
    // two hex digits or a line break, so no body can contain the separator.
    const QByteArray boundary = "----=_Part_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    QByteArray out;
    QByteArrayList toEntries;
    for (const QString& address : std::as_const(to))
        toEntries << encodeAddress(address);
    out += "From: " + encodeAddress(from) + "\r\n";
    out += "To: " + toEntries.join(", ") + "\r\n";
    out += "Subject: " + encodeHeader(subject) + "\r\n";
    out += "Date: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    out += "This is a multi-part message in MIME format.\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=\"utf-8\"\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += quotedPrintable(HtmlToPlainText(message.HtmlBody)) + "\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/html; charset=\"utf-8\"\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    // The HTML part comes last because readers of multipart/alternative prefer the last part they
    // can show.
    out += quotedPrintable(message.HtmlBody) + "\r\n\r\n";
    out += "--" + boundary + "--\r\n";
    return out;
}

void WriteAsciiTextFile(const MailMessage& message, const QString& sFile)
{
    // Composed before the file is opened, as opening truncates it: a refused header value leaves
    // an existing file untouched.
    const QByteArray text = ComposeMessageText(message);
    const QString folder = QFileInfo(sFile).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            throw RaisedError(76, kSource, QStringLiteral("Path not found: ") + folder);
        // Applies only to a folder created here; the mode of an existing one is left alone.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray native = QFile::encodeName(sFile);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw RaisedError(75, kSource, QStringLiteral("Path/File access error: ") + sFile);
    // O_NOFOLLOW refuses a link but not a device or other special file. The check uses the open
    // descriptor, so it concerns the very object that will be written.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw RaisedError(75, kSource, QStringLiteral("Not a regular file: ") + sFile);
    }
    qsizetype written = 0;
    // One write may take fewer bytes than asked, so the loop continues from what was accepted.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n <= 0) {
            ::close(fd);
            throw RaisedError(61, kSource, QStringLiteral("Disk full: ") + sFile);
        }
        written += n;
    }
    ::close(fd);
}

QString NewMessageFile(const QString& folder)
{
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        return {};
    const QFileInfo info(folder);
    // isDir follows links, so a link to a folder has to be ruled out separately.
    if (!info.isDir() || info.isSymLink())
        return {};
    // Unlike in WriteAsciiTextFile, the mode is also set on a folder that already existed.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QDir(folder).filePath(QStringLiteral("msg") +
                                                   QUuid::createUuid().toString(QUuid::Id128).left(12) +
                                                   QStringLiteral(".eml"));
        // O_EXCL makes the check for an existing name and the creation a single step, so two
        // callers cannot get the same file. Any failure uses up one of the 16 attempts.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays behind to hold the name; WriteAsciiTextFile accepts it because
            // it truncates existing files.
            return name;
        }
    }
    return {};
}
