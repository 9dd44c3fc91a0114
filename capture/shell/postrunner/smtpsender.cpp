// SMTP delivery through libcurl.
#include "capture/shell/postrunner/smtpsender.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

// Delivers one finished message to a mail server in a single blocking libcurl transfer. Send turns
// server, sender, recipients and account into libcurl options, then libcurl pulls the text piece
// by piece through readMessage, which keeps its place in an Upload. The message copy, the Upload,
// the recipient list and the error buffer are handed over as pointers, so they have to live until
// the transfer has ended. A failure becomes one line of text that passes through ReportText before
// it is returned.
struct Upload {
    const QByteArray* data = nullptr;
    qsizetype offset = 0;
};

// Copies as much as fits and moves the offset on; returning 0 tells libcurl that the message is
// complete. With 40000 bytes and a buffer of 16384 the calls return 16384, 16384, 7232 and then 0.
size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype room = qsizetype(size * count);
    const qsizetype left = upload->data->size() - upload->offset;
    const qsizetype n = qMin(room, left);
    if (n > 0) {
        std::memcpy(buffer, upload->data->constData() + upload->offset, size_t(n));
        upload->offset += n;
    }
    return size_t(n);
}

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

QString SmtpSender::ReportText(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char(':'))
            out += QLatin1Char(' ');
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QLatin1Char(' ');
        else
            out += c;
    }
    // Collapsing comes before the cap, so the 400 characters are counted on the final text:
    // "refused\r\n(x" has two blanks here and leaves with one.
    out = out.simplified();
    if (out.size() > 400)
        out = out.left(400);
    return out;
}

SmtpSender::Result SmtpSender::Send(const SmtpServerAddress& server, const QString& sender,
                                    const QStringList& recipients, const QByteArray& message,
                                    const SmtpCredentials& credentials, const QString& caFile)
{
    Result result;
    initialiseCurl();
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = QStringLiteral("The mail library could not be started");
        return result;
    }
    QByteArray body = message;
    if (!body.endsWith("\r\n"))
        body += "\r\n";
    Upload upload{&body, 0};

    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = server.url();
    const QByteArray from = "<" + sender.toLatin1() + ">";
    curl_slist* rcpt = nullptr;
    // curl_slist_append copies the string, so the temporary may go at once. The list itself is not
    // copied by CURLOPT_MAIL_RCPT and is freed only after the transfer.
    for (const QString& address : recipients)
        rcpt = curl_slist_append(rcpt, ("<" + address.toLatin1() + ">").constData());
    const QByteArray user = credentials.userName.toUtf8();
    QByteArray password = credentials.password.toUtf8();
    const QByteArray ca = caFile.toLocal8Bit();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTotalTimeout);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(body.size()));
    // A password never crosses the network in clear: with an account the server must offer STARTTLS.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, credentials.isSet() ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY));
    if (!ca.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    if (credentials.isSet()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    const CURLcode code = curl_easy_perform(curl);
    long response = 0;
    // Stays 0 when the server never answered, so the answer code is added to the text below only
    // for a real refusal such as 550.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    password.fill('\0');

    if (code == CURLE_OK) {
        result.sent = true;
        return result;
    }
    QString text;
    if (code == CURLE_USE_SSL_FAILED)
        text = QStringLiteral("The mail server offers no STARTTLS, so the password is not sent");
    else if (code == CURLE_LOGIN_DENIED)
        text = QStringLiteral("The mail server refused the user name or password");
    else
        text = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    if (response >= 400)
        text += QStringLiteral(", the server answered %1").arg(response);
    text += QStringLiteral(" (") + server.displayText() + QLatin1Char(')');
    result.error = ReportText(text);
    return result;
}
