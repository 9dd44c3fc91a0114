// The system lock.
#include "capture/shell/core/systemlock.h"

#include "shared/general/settingskeys.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/messageboxcodes.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/lockpassword.h"

namespace {
SystemLock* g_current = nullptr;
}

// The idle time counts from construction, but the timer is only prepared here; it runs after
// startAutoLock or an unlock.
SystemLock::SystemLock(QObject* parent)
    : QObject(parent)
{
    m_lastUsed = platform::Clock::now();
    m_timer.setInterval(kAutoLockIntervalMs);
    connect(&m_timer, &platform::ClockTimer::timeout, this, &SystemLock::AutoLockTick);
    g_current = this;
}

SystemLock::~SystemLock()
{
    // A lock constructed later may have taken the pointer over; it must not be cleared by the end
    // of an earlier one.
    if (g_current == this)
        g_current = nullptr;
}

SystemLock* SystemLock::current()
{
    return g_current;
}

void SystemLock::initialise(qint16 lockOutPeriod, bool lockMonitor)
{
    m_lockOutPeriod = lockOutPeriod;
    m_lockMonitor = lockMonitor;
}

QString SystemLock::sRemotePassword()
{
    return GeneralUtilities::EncodeText(
        RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey, QStringLiteral("RemotePassword"), QString()),
        -1);
}

void SystemLock::setSRemotePassword(const QString& value)
{
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey, QStringLiteral("RemotePassword"),
                                GeneralUtilities::EncodeText(value, -1));
}

void SystemLock::NoteActivity()
{
    m_lastUsed = platform::Clock::now();
}

void SystemLock::startAutoLock()
{
    m_timer.start();
}

void SystemLock::stopAutoLock()
{
    m_timer.stop();
}

// The state and the timer are changed before the signal, so a slot that asks isLocked or
// autoLockActive sees the new state.
void SystemLock::setLocked(bool locked)
{
    m_locked = locked;
    if (locked)
        m_timer.stop();
    else
        m_timer.start();
    emit lockChanged(locked);
}

void SystemLock::Toggle()
{
    if (!m_locked) {
        setLocked(true);
        return;
    }
    if (LockPassword::IsSet()) {
        // With a password set, a missing askPassword callback counts as a cancelled prompt and the
        // system stays locked.
        const std::optional<QString> typed = askPassword ? askPassword() : std::nullopt;
        if (!typed)
            return;
        // The typed text is upper-cased first, so its letter case makes no difference to the
        // check.
        if (!LockPassword::VerifyAndUpgrade(typed->toUpper())) {
            if (showMessage)
                showMessage(QStringLiteral("Invalid password!"), vbExclamation);
            return;
        }
        if (passwordAccepted)
            passwordAccepted();
    }
    setLocked(false);
}

void SystemLock::AutoLockTick()
{
    WriteDebugLog(QStringLiteral("Start frmAVCapture::tmrAutoLock_Timer"), dlBuffer);
    // Seconds since the last activity, against the period in seconds as a 32-bit number (a
    // 16-bit product would overflow for periods above 546 minutes).
    const qint64 idle = m_lastUsed.secsTo(platform::Clock::now());
    // A period of 5 minutes gives 300: 300 idle seconds do not lock yet, 301 do, at the next tick.
    const qint32 limit = qint32(m_lockOutPeriod) * 60;
    // A period below 1 turns the automatic lock off. The test of m_locked matters because Toggle
    // on a locked system would start an unlock instead.
    if (!m_locked && m_lockOutPeriod >= 1 && idle > limit) {
        WriteDebugLog(QStringLiteral("Time since SystemLastUsed is greater than %1 minutes").arg(m_lockOutPeriod), dlBuffer);
        Toggle();
    }
    WriteDebugLog(QStringLiteral("End frmAVCapture::tmrAutoLock_Timer"), dlBuffer);
}
