// The lock password: stored only as a salted hash, legacy encoded values still unlock once.
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/lockpassword.h"
#include "shared/general/settingskeys.h"

#include <gtest/gtest.h>

namespace {
// Exercises the lock password on two levels: the first test works on hash strings alone, the
// second goes through the value stored in the registry. storedValue reads that value raw, so a
// test can tell a hash from a legacy encoding without asking VerifyAndUpgrade. The steps of the
// second test build on one another, each leaving behind the value that the next one checks.
QString storedValue()
{
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey,
                                      QString::fromLatin1(LockPassword::kValueName), QString());
}
} // namespace

TEST(LockPassword, HashIsSaltedAndMatchesOnlyItsPassword)
{
    const QString a = LockPassword::Hash(QStringLiteral("SECRET"));
    const QString b = LockPassword::Hash(QStringLiteral("SECRET"));
    EXPECT_TRUE(LockPassword::IsHash(a));
    EXPECT_NE(a, b);   // a fresh salt each time
    EXPECT_FALSE(a.contains(QStringLiteral("SECRET")));
    // Letter case is ignored but length and spaces count: "secret" matches the hash of "SECRET",
    // while "SECRET " with a trailing space does not.
    const struct { const char* typed; bool match; } cases[] = {
        {"SECRET", true}, {"secret", true}, {"SECRE", false}, {"", false}, {"SECRET ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(LockPassword::Matches(QString::fromLatin1(c.typed), a), c.match) << c.typed;
    EXPECT_TRUE(LockPassword::Hash(QString()).isEmpty());
    // An empty stored value means no lock is set, so whatever is typed matches.
    EXPECT_TRUE(LockPassword::Matches(QStringLiteral("anything"), QString()));
    // A malformed hash has to be refused, not treated like the empty value above.
    EXPECT_FALSE(LockPassword::Matches(QStringLiteral("X"), QStringLiteral("pbkdf2-sha256$abc$AA==$AA==")));
}

TEST(LockPassword, StoreVerifyAndLegacyUpgrade)
{
    ASSERT_TRUE(LockPassword::Store(QStringLiteral("ONAIR")));
    EXPECT_TRUE(LockPassword::IsSet());
    EXPECT_TRUE(LockPassword::IsHash(storedValue()));
    EXPECT_FALSE(LockPassword::VerifyAndUpgrade(QStringLiteral("OFFAIR")));
    EXPECT_TRUE(LockPassword::VerifyAndUpgrade(QStringLiteral("onair")));

    // A value written by an older version: the reversible encoding.
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey,
                                QString::fromLatin1(LockPassword::kValueName),
                                GeneralUtilities::EncodeText(QStringLiteral("OLDPASS"), 0));
    EXPECT_FALSE(LockPassword::VerifyAndUpgrade(QStringLiteral("WRONG")));
    EXPECT_FALSE(LockPassword::IsHash(storedValue()));   // a failed check changes nothing
    EXPECT_TRUE(LockPassword::VerifyAndUpgrade(QStringLiteral("OLDPASS")));
    EXPECT_TRUE(LockPassword::IsHash(storedValue()));
    // The same password must keep working after the upgrade, now checked against the hash.
    EXPECT_TRUE(LockPassword::VerifyAndUpgrade(QStringLiteral("OLDPASS")));

    ASSERT_TRUE(LockPassword::Store(QString()));
    EXPECT_FALSE(LockPassword::IsSet());
    EXPECT_TRUE(LockPassword::VerifyAndUpgrade(QString()));
}
