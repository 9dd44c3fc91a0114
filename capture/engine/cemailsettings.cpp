// E-mail alert settings in the registry.
#include "capture/engine/cemailsettings.h"

#include "platform/errors/raisederror.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"

// Holds the alert e-mail settings in memory between a load and a save. Assigning the registry key
// loads the values beneath it, the accessors then work on the fields and the two lists, and
// SaveSettings writes them back under the same key. The key therefore has to be set before saving,
// and edits stay in memory until then. Administrator entries are single colon-separated strings
// that the getters and setters take apart on each call.
CEmailSettings::CEmailSettings()
{
    WriteDebugLog(QStringLiteral("Start CEmailSettings::Initialise"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CEmailSettings::Initialise"), dlProcedure, 2);
}

// Only logs; changes that were not passed to SaveSettings are lost with the object.
CEmailSettings::~CEmailSettings()
{
    WriteDebugLog(QStringLiteral("Start CEmailSettings::Terminate"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CEmailSettings::Terminate"), dlProcedure, 2);
}

void CEmailSettings::setRegKey(const QString& key)
{
    m_regKey = key;
    // Only the stored value 1 switches alerts on; a missing value reads as 0, which is off.
    Enabled = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("EmailEnabled"), 0) == 1;
    // The same EncodeText call is applied here on reading and in SaveSettings on writing, so a
    // change to one side must be matched on the other.
    password = GeneralUtilities::EncodeText(
        RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("EmailPassword"), QString()));
    UserName = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("EmailUsername"), QString());
    FromAddress = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("FromAddress"), QString());
    Server = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("EmailServer"), QString());
    // The count decides which numbered values are read: with a count of 2, AdminAddress1 and
    // AdminAddress2. A numbered value that is missing still adds an empty entry, which keeps
    // positions in step with the numbers.
    const qint32 admins = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("AdminAddressCount"), 0);
    for (qint32 n = 1; n <= admins; ++n)
        m_admins << RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("AdminAddress") + QString::number(n),
                                               QString());
    const qint32 silence = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("SilenceAddressCount"), 0);
    for (qint32 n = 1; n <= silence; ++n)
        m_silence << RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key,
                                                QStringLiteral("SilenceAddress") + QString::number(n), QString());
}

// Guards the 1-based positions callers use before they become list indexes; in an empty list every
// position is refused.
void CEmailSettings::checkPosition(int i, qsizetype size) const
{
    if (i < 1 || i > size)
        throw RaisedError(9, QStringLiteral("CEmailSettings"), QStringLiteral("Subscript out of range"));
}

// Parts count from 0: display name, address, enabled flag. A position outside the list raises, but
// a part the entry lacks only reads as empty.
QString CEmailSettings::adminPart(int i, int part) const
{
    checkPosition(i, m_admins.size());
    const QStringList parts = m_admins.at(i - 1).split(QLatin1Char(':'));
    return part < parts.size() ? parts.at(part) : QString();
}

void CEmailSettings::setAdminPart(int i, int part, const QString& value)
{
    checkPosition(i, m_admins.size());
    QStringList parts = m_admins.at(i - 1).split(QLatin1Char(':'));
    // Pads short entries so the part can be assigned: setting part 2 of "Ann" to "1" gives
    // "Ann::1".
    while (parts.size() <= part)
        parts << QString();
    parts[part] = value;
    m_admins[i - 1] = parts.join(QLatin1Char(':'));
}

QString CEmailSettings::AdminAddress(int i) const
{
    return adminPart(i, 1);
}

void CEmailSettings::setAdminAddress(int i, const QString& value)
{
    setAdminPart(i, 1, value);
}

QString CEmailSettings::AdminDisplayName(int i) const
{
    return adminPart(i, 0);
}

void CEmailSettings::setAdminDisplayName(int i, const QString& value)
{
    setAdminPart(i, 0, value);
}

// Anything but "0" counts as enabled, so an entry stored without the flag is active.
bool CEmailSettings::AdminEnabled(int i) const
{
    return adminPart(i, 2) != QLatin1String("0");
}

void CEmailSettings::setAdminEnabled(int i, bool value)
{
    setAdminPart(i, 2, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void CEmailSettings::ClearAdminAddressList()
{
    m_admins.clear();
}

// New administrators start enabled: "Ann" with "a@b" is stored as "Ann:a@b:1".
void CEmailSettings::AddAdminAddress(const QString& sDisplay, const QString& sAddress)
{
    m_admins << sDisplay + QLatin1Char(':') + sAddress + QStringLiteral(":1");
}

// Later entries move down one position, so a caller removing several should go from the highest
// position to the lowest.
void CEmailSettings::RemoveAdminAddress(int i)
{
    checkPosition(i, m_admins.size());
    m_admins.removeAt(i - 1);
}

QString CEmailSettings::SilenceAddress(int i) const
{
    checkPosition(i, m_silence.size());
    return m_silence.at(i - 1);
}

// Replaces an existing entry only; the list grows through AddSilenceAddress.
void CEmailSettings::setSilenceAddress(int i, const QString& value)
{
    checkPosition(i, m_silence.size());
    m_silence[i - 1] = value;
}

void CEmailSettings::AddSilenceAddress(const QString& sAddress)
{
    m_silence << sAddress;
}

void CEmailSettings::RemoveSilenceAddress(int i)
{
    checkPosition(i, m_silence.size());
    m_silence.removeAt(i - 1);
}

// Writes every field and both lists under the key kept by setRegKey. The values go out one by one,
// so an interruption can leave old and new settings mixed.
void CEmailSettings::SaveSettings() const
{
    const QString& key = m_regKey;
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("EmailPassword"),
                                GeneralUtilities::EncodeText(password), QString());
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("EmailEnabled"), Enabled ? 1 : 0);
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("EmailUsername"), UserName, QString());
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("EmailServer"), Server, QString());
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("FromAddress"), FromAddress, QString());
    auto saveList = [&](const QString& countName, const QString& itemName, const QStringList& list) {
        // The old count has to be read before it is overwritten, as it alone tells how many
        // numbered values the previous save left.
        const qint32 old = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, countName, 0);
        // Deletes the values beyond the new end: when a list shrinks from 5 entries to 3, numbers
        // 4 and 5 go. When it grows or keeps its size, the loop does nothing.
        for (qint32 n = qint32(list.size()) + 1; n <= old; ++n)
            RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, key, itemName + QString::number(n));
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, countName, qint32(list.size()));
        // List indexes start at 0 and registry names at 1, matching the loops in setRegKey.
        for (qsizetype n = 0; n < list.size(); ++n)
            RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, itemName + QString::number(n + 1), list.at(n),
                                        QString());
    };
    saveList(QStringLiteral("AdminAddressCount"), QStringLiteral("AdminAddress"), m_admins);
    saveList(QStringLiteral("SilenceAddressCount"), QStringLiteral("SilenceAddress"), m_silence);
}

// Looks at the values in memory, not at the registry. Enabled, the user name and the password play
// no part, nor does whether the administrators are enabled or have valid addresses.
qint32 CEmailSettings::CheckSettings() const
{
    if (Server.isEmpty() || !GeneralUtilities::IsValidEmailAddress(FromAddress))
        return 0;
    return m_admins.isEmpty() ? 1 : 3;
}
