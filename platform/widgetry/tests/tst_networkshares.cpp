// Recorded (intended) network shares and the paths clients reach through them.
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/systeminformation.h"

#include <gtest/gtest.h>

// Records one share inside another's folder, then translates paths both ways between local folders
// and UNC names, and at the end removes the outer share. The steps share one set of records, so
// their order matters: the lookups need both shares, and the closing list holds Notes alone only
// if none of the refused records was kept.
TEST(NetworkShares, RecordFindAndRemove)
{
    EXPECT_TRUE(NetworkShares::AddShare(QStringLiteral("Arvo"), QStringLiteral("/data/Logs"), QStringLiteral("Arvo Logs")));
    EXPECT_TRUE(NetworkShares::AddShare(QStringLiteral("Notes"), QStringLiteral("/data/Logs/Notes/"), QString(),
                                        QStringLiteral("arvo-clients")));
    EXPECT_TRUE(NetworkShares::ShareExists(QStringLiteral("arvo")));
    // The path was given with a slash at its end and comes back without one; the lookup of the
    // name ignores case.
    EXPECT_EQ(NetworkShares::SharePath(QStringLiteral("NOTES")), QStringLiteral("/data/Logs/Notes"));

    const struct { const char* name; const char* path; } refused[] = {
        {"", "/x"}, {"a/b", "/x"}, {"a\\b", "/x"}, {"a\nb", "/x"}, {"ok", ""}, {"ok", "\\\\host\\share"}};
    for (const auto& r : refused)
        EXPECT_FALSE(NetworkShares::AddShare(QString::fromLatin1(r.name), QString::fromLatin1(r.path), QString())) << r.name;

    const QString me = SystemInformation::ComputerName();
    // /data/LogsOther begins with the characters of /data/Logs but is a different folder, so a
    // match has to end at a folder boundary.
    const struct { const char* path; const char* share; const char* unc; } inside[] = {
        {"/data/Logs/Logger 3", "Arvo", "\\\\%1\\Arvo\\Logger 3"},
        {"/data/Logs", "Arvo", "\\\\%1\\Arvo"},
        {"/data/Logs/Notes/2026", "Notes", "\\\\%1\\Notes\\2026"},   // the deeper share wins
        {"/data/LogsOther", "", ""},
    };
    for (const auto& c : inside) {
        QString name;
        QString rest;
        const bool found = NetworkShares::ShareForPath(QString::fromUtf8(c.path), &name, &rest);
        EXPECT_EQ(found, *c.share != 0) << c.path;
        EXPECT_EQ(name, QString::fromLatin1(c.share)) << c.path;
        // A path outside the shares has no UNC form, and the expected string is then empty.
        const QString unc = *c.unc ? QString::fromLatin1(c.unc).arg(me) : QString();
        EXPECT_EQ(NetworkShares::UncFor(QString::fromUtf8(c.path)), unc) << c.path;
    }
    EXPECT_EQ(NetworkShares::UncFor(QStringLiteral("/data/Logs/Logger1"), QLatin1Char('/')),
              QStringLiteral("//") + me + QStringLiteral("/Arvo/Logger1"));

    EXPECT_EQ(NetworkShares::ResolveLocal(QStringLiteral("\\\\") + me + QStringLiteral("\\Arvo\\Logger 3")),
              QStringLiteral("/data/Logs/Logger 3"));
    // Arvo is recorded here, but the path names another host, so it comes back as it was given.
    EXPECT_EQ(NetworkShares::ResolveLocal(QStringLiteral("//otherbox/Arvo/x")), QStringLiteral("//otherbox/Arvo/x"));
    EXPECT_EQ(NetworkShares::ResolveLocal(QStringLiteral("/mnt/share/x")), QStringLiteral("/mnt/share/x"));
    EXPECT_TRUE(NetworkShares::PathIsUNC(QStringLiteral("//a/b")));
    EXPECT_FALSE(NetworkShares::PathIsUNC(QStringLiteral("/a/b")));

    EXPECT_TRUE(NetworkShares::RemoveShare(QStringLiteral("ARVO")));
    EXPECT_FALSE(NetworkShares::ShareExists(QStringLiteral("Arvo")));
    EXPECT_EQ(NetworkShares::ShareNames(), QStringList{QStringLiteral("Notes")});
}
