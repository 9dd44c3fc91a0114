// The error list's logic.
#include "capture/shell/core/errorlist.h"

#include "capture/shell/core/programsettings.h"
#include "platform/clock/clock.h"
#include "platform/errors/guard.h"
#include "shared/general/bdgeneral.h"

#include <QLocale>

#include <memory>

namespace {
// Null until instance() first runs and again after resetInstance(); hasInstance() reports just
// this and never creates the list.
std::unique_ptr<ErrorList> g_list;
}

ErrorList::ErrorList(QObject* parent)
    : QObject(parent)
{
}

ErrorList::~ErrorList() = default;

ErrorList& ErrorList::instance()
{
    if (!g_list) {
        g_list = std::make_unique<ErrorList>();
        // Nothing can be connected to the new list yet, so a stored client error raises no signal
        // anyone receives; whoever connects later must read ClientErrorSet() for the starting
        // state.
        g_list->Load();
    }
    return *g_list;
}

bool ErrorList::hasInstance()
{
    return bool(g_list);
}

void ErrorList::resetInstance()
{
    g_list.reset();
}

QString ErrorList::entryFor(const QString& sMsg)
{
    // The clock is read once, so date and time cannot fall on different sides of midnight.
    const QDateTime now = platform::Clock::now();
    const QLocale locale;
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), QLocale::LongFormat) + QLatin1Char(' ') + sMsg + QStringLiteral("\r\n\r\n");
}

void ErrorList::SetError(const QString& sMsg)
{
    WriteDebugLog(QStringLiteral("Error list: ") + sMsg.left(1000), dlProcedure);
    m_text += entryFor(sMsg);
    // Cutting to half the limit keeps the cut rare: 19,990 characters plus an entry of 50 make
    // 20,040, of which the last 10,000 stay, and about 10,000 more fit before the next cut. The
    // kept text may begin in the middle of an entry.
    if (m_text.size() > kMaxChars)
        m_text = m_text.right(kKeepChars);
    setClientErrorSet(true);
    if (m_stopHeartBeatOnError && stopHeartbeat) {
        // The entry is kept and shown even when the heartbeat cannot be stopped.
        platform::guarded(stopHeartbeat, [](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("Error list: the heartbeat could not be stopped: ") + e.description, dlProcedure);
        });
    }
    // The whole text goes out, not just the new entry, because the cut may have dropped its front;
    // a receiver must replace what it shows.
    emit entryAppended(m_text);
    emit showRequested();
}

void ErrorList::setClientErrorSet(bool value)
{
    const bool changed = value != m_clientErrorSet;
    // Assigned before the signal, so a slot that asks ClientErrorSet() gets the new value. A
    // second error while the flag is set sends no change.
    m_clientErrorSet = value;
    if (changed)
        emit clientErrorChanged(value);
}

void ErrorList::ClearClientError()
{
    setClientErrorSet(false);
    if (restoreHeartbeat)
        restoreHeartbeat();
    m_text.clear();
    emit entryAppended(m_text);
}

void ErrorList::Load()
{
    setClientErrorSet(ProgramSettings::StoredClientError());
}

void ErrorList::Save() const
{
    ProgramSettings::StoreClientError(m_clientErrorSet);
}
