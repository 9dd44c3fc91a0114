// Delivering one message file and reporting the outcome.
#include "capture/shell/postrunner/postrunner.h"

#include "capture/shell/postrunner/mailenvelope.h"
#include "capture/shell/postrunner/smtpserveraddress.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/winmsg/messagewindow.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Takes one message file from the command line to the mail server: Run() checks the arguments and
// server address, reads the file, gets the sender and recipients from MailEnvelope, fetches the
// stored account and passes all of it to SmtpSender. Each step runs only if the one before
// succeeded. Every failure leaves through fail(), which logs it, tells the message window and
// gives back the exit code. The file is removed only after a successful send.
QString Postrunner::settingsKey()
{
    return SettingsKeys::kEmailAlertSettingsKey;
}

Postrunner::Postrunner(const PostrunnerCommandLine& commandLine) : m_commandLine(commandLine) {}

SmtpCredentials Postrunner::StoredCredentials()
{
    SmtpCredentials credentials;
    credentials.userName =
        RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, settingsKey(), QStringLiteral("EmailUsername"), QString());
    // Without a user name the password is not even read, and the caller sees credentials that are
    // not set.
    if (credentials.userName.isEmpty())
        return credentials;
    credentials.password = GeneralUtilities::EncodeText(
        RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, settingsKey(), QStringLiteral("EmailPassword"), QString()));
    return credentials;
}

// Returns the code it was given so that Run() can report and leave in one statement. A window that
// is not named or does not take the report is logged and does not change the code.
int Postrunner::fail(int exitCode, const QString& text)
{
    // The log, the message window and errorText() all use this one converted text.
    m_error = SmtpSender::ReportText(text);
    WriteDebugLog(QStringLiteral("Sending failed: ") + m_error, dlAlways);
    if (m_commandLine.hwnd().isEmpty()) {
        WriteDebugLog(QStringLiteral("No message window to report the failure to"), dlProcedure);
    } else if (!platform::sendCopyDataText(m_commandLine.hwnd(), QStringLiteral("EMAIL:FAILURE:") + m_error)) {
        WriteDebugLog(QStringLiteral("The message window ") + m_commandLine.hwnd() + QStringLiteral(" did not take the report"),
                      dlAlways);
    }
    return exitCode;
}

bool Postrunner::readMessage(QByteArray& message)
{
    const QByteArray path = QFile::encodeName(m_commandLine.file());
    // The file is one the capture program made for us: never follow a link, never wait on a FIFO.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A symbolic link ends up here too: O_NOFOLLOW makes the open fail with an error other
        // than ENOENT.
        m_error = errno == ENOENT ? QStringLiteral("The message file does not exist")
                                  : QStringLiteral("The message file cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // Asks the open descriptor and not the path, so the answer is about the very file that is read
    // below. A FIFO opens at once because of O_NONBLOCK and is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("The message file is not a regular file");
        return false;
    }
    // Checked before the buffer is allocated; a file of exactly 33,554,432 bytes still passes.
    if (st.st_size > kMaxMessageBytes) {
        ::close(fd);
        m_error = QStringLiteral("The message file is too large");
        return false;
    }
    message.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < message.size()) {
        const ssize_t n = ::read(fd, message.data() + done, size_t(message.size() - done));
        // A signal may interrupt the read before any data arrives; it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended sooner than its size said. The truncate below then drops the
        // part of the buffer that was not filled.
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    message.truncate(done);
    if (message.isEmpty()) {
        m_error = QStringLiteral("The message file is empty");
        return false;
    }
    return true;
}

int Postrunner::Run()
{
    if (!m_commandLine.isValid())
        return fail(BadCommandLine, m_commandLine.error());
    const SmtpServerAddress server = SmtpServerAddress::Parse(m_commandLine.server());
    if (!server.isValid())
        return fail(BadCommandLine, server.error());
    WriteDebugLog(QStringLiteral("Sending ") + m_commandLine.file() + QStringLiteral(" through ") + server.displayText(), dlProcedure);

    QByteArray message;
    // The path is added to a copy of the text, and fail() then replaces m_error with the longer
    // one.
    if (!readMessage(message))
        return fail(BadMessageFile, m_error + QStringLiteral(" (") + m_commandLine.file() + QLatin1Char(')'));
    const MailEnvelope envelope = MailEnvelope::Read(message);
    if (!envelope.isValid())
        return fail(BadMessageFile, envelope.error() + QStringLiteral(" (") + m_commandLine.file() + QLatin1Char(')'));

    const SmtpCredentials credentials = StoredCredentials();
    if (credentials.isSet())
        WriteDebugLog(QStringLiteral("Logging on as ") + credentials.userName, dlProcedure);
    const SmtpSender::Result result = SmtpSender::Send(server, envelope.sender(), envelope.recipients(), message,
                                                       credentials, qEnvironmentVariable("ARVO_MAIL_CA_FILE"));
    if (!result.sent)
        return fail(SendFailed, result.error);

    WriteDebugLog(QStringLiteral("Sent to ") + envelope.recipients().join(QStringLiteral(", ")), dlProcedure);
    // Only message files are ours to delete: a path given by mistake keeps its file.
    if (!m_commandLine.file().endsWith(QLatin1String(".eml"), Qt::CaseInsensitive))
        WriteDebugLog(QStringLiteral("Sent file kept (not a message file): ") + m_commandLine.file(), dlProcedure);
    else if (!QFile::remove(m_commandLine.file()))
        WriteDebugLog(QStringLiteral("The sent message file could not be deleted: ") + m_commandLine.file(), dlAlways);
    // A file that could not be deleted still counts as sent, because the message has already gone
    // out.
    return Sent;
}
