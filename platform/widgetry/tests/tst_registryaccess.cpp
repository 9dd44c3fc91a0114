// Tests of registry and profile access through the common library.
#include "platform/widgetry/registryaccess.h"
#include "testsupport/testsandbox.h"

#include <QFile>

#include <gtest/gtest.h>

// Writes, reads and deletes values under one key, and in a second test reads entries and a whole
// section from a small INI file. Reads have no failure result of their own: a missing value, one
// of the other type or a deleted one gives the caller's default, so each check passes a default
// that differs from what was stored.
TEST(RegistryAccess, ValuesDefaultsAndTypes)
{
    const QString key = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\WidgetryTest");
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Missing"), 42), 42);
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Missing"), QStringLiteral("d")), "d");
    ASSERT_TRUE(RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Count"), -7));
    ASSERT_TRUE(RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Name"), QStringLiteral("Studio 1")));
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Count"), 0), -7);
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("name"), QString()), "Studio 1");
    // A value of the other type reads as the default.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Name"), 5), 5);
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Count"), QStringLiteral("d")), "d");
    ASSERT_TRUE(RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Count")));
    // The default 3 is not the -7 written before, so getting 3 shows that the value is gone.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Count"), 3), 3);
    // Name is still stored here, so the deletion has to take a key that holds values.
    ASSERT_TRUE(RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, key));
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Name"), QStringLiteral("gone")), "gone");
}

TEST(RegistryAccess, IniStringAndSection)
{
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/arvo.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Log]\r\nName=Studio 1\r\nSegments=4\r\n[Other]\r\nx=1\r\n");
    // Closing writes out the buffered text before the file is read by its path.
    f.close();
    EXPECT_EQ(RegistryAccess::ReadIniString(QStringLiteral("log"), QStringLiteral("NAME"), QStringLiteral("d"), file),
              "Studio 1");
    EXPECT_EQ(RegistryAccess::ReadIniString(QStringLiteral("Log"), QStringLiteral("Missing"), QStringLiteral("d"), file),
              "d");
    const QString section = RegistryAccess::ReadIniSection(QStringLiteral("Log"), file);
    // Each entry ends in a NUL, the last one too: 13 characters and a NUL, then 10 and a NUL, make
    // 25.
    EXPECT_EQ(section, QStringLiteral("Name=Studio 1") + QChar(0) + QStringLiteral("Segments=4") + QChar(0));
    EXPECT_EQ(RegistryAccess::ReadIniSection(QStringLiteral("None"), file), "");
}
