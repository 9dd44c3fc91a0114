// Per-program sandbox for tests and benchmarks.
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace testsupport {

namespace {
std::unique_ptr<QTemporaryDir>& sandbox()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}
}  // namespace

void enterSandbox()
{
    if (sandbox())
        return;
    sandbox() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/arvo-test-XXXXXX"));
    const QString root = sandbox()->path();
    for (const char* sub : {"home", "config", "runtime", "tmp", "data", "state"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", root + QStringLiteral("/home"));
    setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    setEnv("XDG_DATA_HOME", root + QStringLiteral("/data"));
    setEnv("XDG_STATE_HOME", root + QStringLiteral("/state"));
    setEnv("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    setEnv("TMPDIR", root + QStringLiteral("/tmp"));
    setEnv("ARVO_REGISTRY_FILE", root + QStringLiteral("/config/registry.ini"));
    setEnv("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
}

QString sandboxRoot()
{
    return sandbox() ? sandbox()->path() : QString();
}

QString makeTempFolder(const QString& hint)
{
    enterSandbox();
    static int counter = 0;
    const QString path = QStringLiteral("%1/tmp/%2-%3").arg(sandboxRoot(), hint).arg(++counter);
    QDir().mkpath(path);
    return path;
}

}  // namespace testsupport
