// Per-program sandbox for tests and benchmarks.
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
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
    // Windows are drawn offscreen on a screen of 1024 x 768 pixels at 96 dots per inch: the
    // smallest display a station runs the programs on, which every window must fit. The window
    // tests' larger-fonts run (ARVO_TEST_LARGER_FONTS=1) draws at 120 dots per inch, as a desktop's
    // larger fonts do (QT_FONT_DPI=120): fonts and the style's measures 25 % larger, on the same
    // display with as many more pixels (1280 x 960). A reviewer may run the window tests on a real
    // display instead (ARVO_TEST_DISPLAY=1 with DISPLAY set), with the desktop's fonts and dots per
    // inch, or in the larger-fonts run at 120 dots per inch on that display's pixels.
    const bool larger = qEnvironmentVariableIntValue("ARVO_TEST_LARGER_FONTS") == 1;
    if (larger) {
        setEnv("QT_FONT_DPI", QStringLiteral("120"));
        setEnv("QT_ENABLE_HIGHDPI_SCALING", QStringLiteral("0"));
    }
    if (qEnvironmentVariableIntValue("ARVO_TEST_DISPLAY") == 1 && qEnvironmentVariableIsSet("DISPLAY")) {
        setEnv("QT_QPA_PLATFORM", QStringLiteral("xcb"));
        return;
    }
    const QString screen = root + QStringLiteral("/screen.json");
    QFile json(screen);
    if (json.open(QIODevice::WriteOnly))
        json.write(QStringLiteral(R"({"screens": [{"name": "station", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                  R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(larger ? 1280 : 1024)
                       .arg(larger ? 960 : 768)
                       .toLatin1());
    json.close();
    setEnv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=") + screen);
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
