// The system information lookup: the program's path first, the shared tools folder second.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <optional>

#include "platform/widgetry/registryaccess.h"
#include "shared/general/sysinfo.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

namespace {
// Checks how the system information program is found from two registry values: a direct path, and
// a folder searched for the program by name. makeProgram writes small shell scripts that stand in
// for it, and the table pairs the two values with the path that programPath must return. Each case
// starts with both keys deleted, so nothing carries over from the one before it. The last step
// checks start with no program configured.
QString makeProgram(const QString& folder, const QString& name, bool executable)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    // The execute bit alone separates the runnable program from the one the lookup must reject.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        p |= QFile::ExeOwner;
    QFile::setPermissions(path, p);
    return path;
}
}  // namespace

TEST(SysInfoLookup, PathValueThenSharedToolsFolder)
{
    const QString withProgram = testsupport::makeTempFolder(QStringLiteral("tools"));
    const QString lowerCase = testsupport::makeTempFolder(QStringLiteral("lower"));
    const QString notRunnable = testsupport::makeTempFolder(QStringLiteral("plain"));
    const QString empty = testsupport::makeTempFolder(QStringLiteral("empty"));
    // Two programs share this folder so that the result shows which value was used: "info" can
    // come only from the path value, "MSINFO32.EXE" only from the folder.
    const QString direct = makeProgram(withProgram, QStringLiteral("info"), true);
    const QString inFolder = makeProgram(withProgram, QStringLiteral("MSINFO32.EXE"), true);
    const QString lowerProgram = makeProgram(lowerCase, QStringLiteral("msinfo32.exe"), true);
    makeProgram(notRunnable, QStringLiteral("MSINFO32.EXE"), false);

    const struct {
        const char* what;
        QString path;       // null: no PATH value
        QString folder;     // null: no MSINFO value
        QString expected;
    } cases[] = {
        {"neither value", QString(), QString(), QString()},
        {"path value", direct, QString(), direct},
        {"path value wins over the folder", direct, withProgram, direct},
        {"a broken path value is not replaced", QDir(empty).filePath(QStringLiteral("x")), withProgram, QString()},
        {"folder holding the program", QString(), withProgram, inFolder},
        {"program name in another case", QString(), lowerCase, lowerProgram},
        {"folder without the program", QString(), empty, QString()},
        {"program that cannot run", QString(), notRunnable, QString()},
        {"relative folder", QString(), QStringLiteral("tools"), QString()},
    };
    for (const auto& c : cases) {
        RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, SysInfo::key());
        RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, SysInfo::fallbackKey());
        if (!c.path.isNull())
            RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SysInfo::key(), SysInfo::valueName(), c.path);
        if (!c.folder.isNull())
            RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SysInfo::fallbackKey(), SysInfo::fallbackValueName(),
                                        c.folder);
        EXPECT_EQ(SysInfo::programPath(), c.expected) << c.what;
    }
    // The last case leaves its folder value behind, and the check below needs both values absent.
    RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, SysInfo::key());
    RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, SysInfo::fallbackKey());
    // No program: answered at once.
    std::optional<bool> started;
    // The result is tested right after the call, so the callback has to run before start returns.
    SysInfo::start(nullptr, [&](bool s) { started = s; });
    EXPECT_EQ(started, std::optional<bool>(false));
}
