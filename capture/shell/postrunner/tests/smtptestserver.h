// A real SMTP server for tests: the packaged aiosmtpd on 127.0.0.1, storing what it receives in a
// mail folder (new/ holds one file per delivered message). Optionally with STARTTLS on a
// certificate made for the test.
#pragma once

#include "testsupport/polling.h"
#include "testsupport/reservedport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

namespace testsupport {

class SmtpTestServer {
public:
    // The python3 that sees the apt package (a python3 earlier in PATH may not).
    static QString python() { return QStringLiteral("/usr/bin/python3"); }

    // A self-signed certificate for 127.0.0.1 and its key, in folder; false when openssl failed.
    static bool makeCertificate(const QString& folder, QString& cert, QString& key)
    {
        cert = folder + QStringLiteral("/cert.pem");
        key = folder + QStringLiteral("/key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        return openssl.waitForFinished(60000) && openssl.exitCode() == 0 && QFile::exists(cert);
    }

    SmtpTestServer(const QString& mailFolder, const QStringList& extraArguments = {}) : m_folder(mailFolder)
    {
        m_port = m_reservedPort.number();
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                              QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-c"),
                              QStringLiteral("aiosmtpd.handlers.Mailbox")};
        arguments << extraArguments << mailFolder;
        start(arguments);
    }

    // Runs a script of the test's own (e.g. a server with log-on) given its arguments; it must
    // listen on the port passed as "--port".
    SmtpTestServer(const QString& mailFolder, const QString& script, const QStringList& scriptArguments)
        : m_folder(mailFolder)
    {
        m_port = m_reservedPort.number();
        start(QStringList{script, QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--mailbox"), mailFolder}
              << scriptArguments);
    }

    ~SmtpTestServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool isReady() const { return m_ready; }
    QString serverText() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }
    QString output() { return QString::fromUtf8(m_process.readAllStandardError() + m_process.readAllStandardOutput()); }

    // The messages delivered so far, oldest first.
    QList<QByteArray> messages() const
    {
        QList<QByteArray> result;
        const QDir dir(m_folder + QStringLiteral("/new"));
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                result << file.readAll();
        }
        return result;
    }

    // Polls until count messages have arrived or the deadline passes.
    QList<QByteArray> waitForMessages(int count, int timeoutMs = 20000) const
    {
        QList<QByteArray> got;
        pollUntil([&] { return (got = messages()).size() >= count; }, timeoutMs);
        return got;
    }

private:
    void start(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(python(), arguments);
        if (!m_process.waitForStarted(10000))
            return;
        // Ready once a connection gets the server's greeting: it really serves.
        pollUntil([&] {
            if (m_process.state() != QProcess::Running)
                return true;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(500)) {
                probe.waitForReadyRead(2000);
                m_ready = probe.bytesAvailable() > 0;
                probe.disconnectFromHost();
            }
            return m_ready;
        }, 20000);
    }

    QString m_folder;
    ReservedPort m_reservedPort;   // kept from the system until the server listens on it
    quint16 m_port = 0;
    QProcess m_process;
    bool m_ready = false;
};

// A received message's part of the given type, its quoted-printable text decoded, with LF line ends.
inline QString mailPartText(const QByteArray& message, const QByteArray& type)
{
    QByteArray text = message;
    text.replace("\r\n", "\n");
    const qsizetype at = text.indexOf("Content-Type: " + type);
    if (at < 0)
        return {};
    const qsizetype start = text.indexOf("\n\n", at) + 2;
    qsizetype end = text.indexOf("\n--", start);
    if (end < 0)
        end = text.size();
    QByteArray qp = text.mid(start, end - start);
    qp.replace("=\n", "");
    QByteArray out;
    for (qsizetype i = 0; i < qp.size(); ++i) {
        if (qp.at(i) == '=' && i + 2 < qp.size()) {
            out += char(qp.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += qp.at(i);
        }
    }
    return QString::fromUtf8(out).trimmed();
}

// A header of a received message, "" when it has none.
inline QString mailHeader(const QByteArray& message, const QByteArray& name)
{
    for (const QByteArray& line : message.split('\n')) {
        if (line.trimmed().isEmpty())
            break;
        if (line.startsWith(name + ": "))
            return QString::fromUtf8(line.mid(name.size() + 2)).trimmed();
    }
    return {};
}

}  // namespace testsupport
