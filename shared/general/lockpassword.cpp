/*
 * Turns the lock password into a salted, deliberately slow hash, keeps it in the settings store
 * and checks typed text against it. Hash writes the iteration count and salt into the text it
 * returns, and Matches reads them back to derive the key again. VerifyAndUpgrade and Store work on
 * one shared store value; while it is empty no password is set and any text passes.
 */
#include "shared/general/lockpassword.h"

#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/settingskeys.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace LockPassword {
namespace {

constexpr int kIterations = 100000;
constexpr int kKeyLength = 32;
const QString kPrefix = QStringLiteral("pbkdf2-sha256");

QByteArray derive(const QString& plain, const QByteArray& salt, int iterations)
{
    // Upper-cased here for both making and checking, so "abc" and "ABC" give the same key.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, plain.toUpper().toUtf8(), salt,
                                              iterations, kKeyLength);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QString readStored()
{
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey,
                                      QString::fromLatin1(kValueName), QString());
}

} // namespace

QString Hash(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    QByteArray salt(16, Qt::Uninitialized);
    // Fills the 16 bytes as four 32-bit words; a size not divisible by 4 would leave uninitialized
    // bytes at the end.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kPrefix)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(plain, salt, kIterations).toBase64()));
}

bool IsHash(const QString& stored)
{
    // Three separators guarantee the four parts that Matches indexes; base64 text never contains
    // one.
    return stored.startsWith(kPrefix + QLatin1Char('$')) && stored.count(QLatin1Char('$')) == 3;
}

bool Matches(const QString& plain, const QString& stored)
{
    if (stored.isEmpty())
        return true;
    if (!IsHash(stored))
        return GeneralUtilities::EncodeText(stored, 0).toUpper() == plain.toUpper();
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The count comes from the store, so it is bounded before use: a huge one would stall the
    // check.
    if (!ok || iterations < 1 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    return sameBytes(derive(plain, salt, iterations), key);
}

bool IsSet() { return !readStored().isEmpty(); }

bool VerifyAndUpgrade(const QString& plain)
{
    const QString stored = readStored();
    if (!Matches(plain, stored))
        return false;
    // Without the empty test, any text typed while no password is set would become the password.
    if (!stored.isEmpty() && !IsHash(stored))
        Store(plain);
    return true;
}

bool Store(const QString& plain)
{
    return RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey,
                                       QString::fromLatin1(kValueName), Hash(plain));
}

} // namespace LockPassword
