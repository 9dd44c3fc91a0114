// The message endpoint "HarvestorMsgHandler".
#include "capture/shell/core/messagehandler.h"

#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "platform/errors/guard.h"
#include "platform/winmsg/messagewindow.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/settingsvalue.h"

#include <cmath>

namespace {

// A text from another program as it may go into the debug log: control characters shown as
// escapes, and cut to a sensible length.
QString forLog(const QString& text)
{
    QString out;
    // The cut comes before the escaping, so the limit counts characters of the message; each
    // escaped one then takes four in the result.
    const QString cut = text.left(512);
    out.reserve(cut.size());
    for (const QChar c : cut) {
        // A line feed (10) becomes \x0a, two hex digits padded with zero, so a message cannot
        // start a new line in the log.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > cut.size())
        out += QStringLiteral("... (%1 characters)").arg(text.size());
    return out;
}

}  // namespace

MessageHandler::MessageHandler(ErrorList* errors, bool listen, QObject* parent)
    : QObject(parent)
    , m_errors(errors)
{
    // Without listening m_window stays null, which is why every later use of it tests the pointer
    // first.
    if (listen) {
        m_window = std::make_unique<platform::MessageWindow>(SettingsKeys::kMessageWindowTitle);
        connect(m_window.get(), &platform::MessageWindow::textReceived, this, &MessageHandler::CopyDataReceived);
    }
}

// Defined here, where MessageWindow is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
MessageHandler::~MessageHandler() = default;

void MessageHandler::CloseForTheEnd()
{
    if (m_window)
        m_window->closeForTheEnd();
}

qint64 MessageHandler::handle() const
{
    return m_window && m_window->isListening() ? m_window->handle() : 0;
}

bool MessageHandler::isListening() const
{
    return m_window && m_window->isListening();
}

ErrorList& MessageHandler::errors()
{
    return m_errors ? *m_errors : ErrorList::instance();
}

std::optional<bool> MessageHandler::ChooserLocked(ChooserForm form, bool logRunning, qint32 dialogLogNum,
                                                  qint32 activeLog)
{
    // With log 3 active, the dialog of log 3 is locked even when that log is stopped, while the
    // dialog of a stopped log 2 is unlocked.
    if (form == ChooserForm::Active)
        return logRunning || activeLog == dialogLogNum;
    // Idle unlocks only a stopped log's dialog. A running log gives no answer, so its chooser
    // keeps the state it has.
    if (!logRunning)
        return false;
    return std::nullopt;
}

void MessageHandler::CopyDataReceived(const QString& sMsg)
{
    // A dropped message does not emit textHandled either.
    if (splashLoaded && splashLoaded())
        return;
    WriteDebugLog(QStringLiteral("Start frmMsgHandler::CopyDataReceived"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("Msg=") + forLog(sMsg), dlDetail);
    // A message that cannot be handled ends its own handling; the next one is handled as usual.
    platform::guarded([&] { handle(sMsg); }, [](const platform::CaughtError& e) {
        WriteDebugLog(QStringLiteral("Message could not be handled: ") + e.description, dlProcedure);
    });
    WriteDebugLog(QStringLiteral("End frmMsgHandler::CopyDataReceived"), dlProcedure, 2);
    // Emitted even when the handling failed, so it tells that the text was dealt with, not that it
    // was understood.
    emit textHandled(sMsg);
}

void MessageHandler::handle(const QString& sMsg)
{
    if (sMsg.startsWith(QLatin1String("ACTIVE"))) {
        const double n = SettingsValue::roundHalfEven(SettingsValue::leadingNumber(sMsg.mid(6)));
        // Tested before the cast, because converting a NaN or an out-of-range double to an integer
        // is undefined. Such a message leaves the active log as it was and emits nothing.
        if (!std::isfinite(n) || n < double(INT32_MIN) || n > double(INT32_MAX))
            return;
        m_activeLog = qint32(n);
        emit folderChooserRule(ChooserForm::Active, m_activeLog);
    } else if (sMsg == QLatin1String("IDLE")) {
        m_activeLog = 0;
        emit folderChooserRule(ChooserForm::Idle, m_activeLog);
    } else if (sMsg.startsWith(QLatin1String("FileArchiveError"))) {
        // The keyword has 16 characters; position 17 also skips the separator, so
        // "FileArchiveError:disk full" reports "disk full".
        errors().SetError(QStringLiteral("The Log Processor experienced an error during the file archiving process (")
                          + sMsg.mid(17) + QLatin1Char(')'));
    } else if (sMsg.startsWith(QLatin1String("PrepareListError"))) {
        errors().SetError(QStringLiteral("The Log Processor experienced an error while preparing lists: ") + sMsg.mid(17));
    } else if (sMsg.startsWith(QLatin1String("EMAIL"))) {
        const QStringList fields = sMsg.split(QLatin1Char(':'));
        // The size test guards the access to fields[2]. An e-mail message with another status is
        // ignored.
        if (fields.size() >= 3 && fields[1] == QLatin1String("FAILURE"))
            errors().SetError(QStringLiteral("Unable to send email notification: ") + fields[2]);
    } else if (sMsg.startsWith(QLatin1String("RESPONSE"))) {
        // Set before the time is read, so an answer without a readable time still counts as a
        // response and leaves the last active time unchanged.
        m_logProcResponded = true;
        const QString text = sMsg.mid(8).trimmed();
        QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!t.isValid())
            t = QDateTime::fromString(text, Qt::ISODate);
        if (t.isValid())
            m_logProcLastActive = t;
    }
}
