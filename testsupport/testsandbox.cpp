// Per-program sandbox for tests and benchmarks.
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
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

// The fonts a set holds: DejaVu's core files alone (a bare Debian machine), or with them the URW
// base fonts (which ghostscript brings, so many a station has them) or Liberation 2.
struct FontSet {
    const char* name;
    QStringList folders;
};

const QList<FontSet>& fontSets()
{
    static const QList<FontSet> sets{
        {"dejavu", {}},
        {"urw", {QStringLiteral("/usr/share/fonts/opentype/urw-base35"), QStringLiteral("/usr/share/fonts/type1/urw-base35")}},
        {"liberation", {QStringLiteral("/usr/share/fonts/truetype/liberation2")}},
    };
    return sets;
}

// The window tests' own fontconfig (FONTCONFIG_FILE): the fonts of the chosen set and nothing else
// the machine has, with the system's usual rules for choosing among them (family aliases, the
// metric-compatible substitutes). DejaVu's core files stand in a folder of the sandbox, so the
// extra DejaVu package's faces do not take part either. A set whose fonts are not installed ends
// the program: the suite's result must not depend on which fonts the machine happens to have.
void writeFontConfig(const QString& root)
{
    const QString name = fontSet();
    const FontSet* set = nullptr;
    for (const FontSet& s : fontSets()) {
        if (name == QLatin1String(s.name))
            set = &s;
    }
    if (!set) {
        std::fprintf(stderr, "ARVO_TEST_FONTS=%s: no such font set (dejavu, urw, liberation)\n", qPrintable(name));
        std::exit(2);
    }
    const QString dejavu = root + QStringLiteral("/fonts/dejavu");
    QDir().mkpath(dejavu);
    QStringList folders{dejavu};
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
                             "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}) {
        const QString source = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QString::fromLatin1(file);
        if (!QFileInfo(source).isFile() || !QFile::link(source, dejavu + QLatin1Char('/') + QString::fromLatin1(file))) {
            std::fprintf(stderr, "the test fonts need %s (fonts-dejavu-core, scripts/install-deps)\n", qPrintable(source));
            std::exit(2);
        }
    }
    for (const QString& folder : set->folders) {
        if (!QFileInfo(folder).isDir()) {
            std::fprintf(stderr, "the font set %s needs %s (scripts/install-deps)\n", qPrintable(name), qPrintable(folder));
            std::exit(2);
        }
        folders << folder;
    }
    QString conf = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                  "<fontconfig>\n");
    for (const QString& folder : folders)
        conf += QStringLiteral("  <dir>%1</dir>\n").arg(folder.toHtmlEscaped());
    conf += QStringLiteral("  <cachedir>%1</cachedir>\n"
                           "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                           "</fontconfig>\n")
                .arg((root + QStringLiteral("/fontcache")).toHtmlEscaped());
    const QString file = root + QStringLiteral("/fonts.conf");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(conf.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(2);
    }
    out.close();
    setEnv("FONTCONFIG_FILE", file);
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
    writeFontConfig(root);
    // Windows are drawn offscreen on a screen of 1024 x 768 pixels at 96 dots per inch: the
    // smallest display a station runs the programs on, which every window must fit. The window
    // tests' larger-fonts runs (ARVO_TEST_LARGER_FONTS=1) draw at 120 dots per inch, or at
    // ARVO_TEST_FONT_DPI (144), as a desktop's larger fonts do (QT_FONT_DPI): fonts and the style's
    // measures 25 % or 50 % larger, on the same small display. A reviewer may run the window tests
    // on a real display instead (ARVO_TEST_DISPLAY=1 with DISPLAY set), with that display's pixels.
    if (const int dpi = fontDpi(); dpi != 96) {
        setEnv("QT_FONT_DPI", QString::number(dpi));
        setEnv("QT_ENABLE_HIGHDPI_SCALING", QStringLiteral("0"));
    }
    if (qEnvironmentVariableIntValue("ARVO_TEST_DISPLAY") == 1 && qEnvironmentVariableIsSet("DISPLAY")) {
        setEnv("QT_QPA_PLATFORM", QStringLiteral("xcb"));
        return;
    }
    const QString screen = root + QStringLiteral("/screen.json");
    QFile json(screen);
    if (json.open(QIODevice::WriteOnly))
        json.write(QByteArrayLiteral(R"({"screens": [{"name": "station", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                                     R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"));
    json.close();
    setEnv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=") + screen);
}

int fontDpi()
{
    if (const int dpi = qEnvironmentVariableIntValue("ARVO_TEST_FONT_DPI"); dpi > 0)
        return dpi;
    return qEnvironmentVariableIntValue("ARVO_TEST_LARGER_FONTS") == 1 ? 120 : 96;
}

QString fontSet()
{
    const QString set = qEnvironmentVariable("ARVO_TEST_FONTS");
    return set.isEmpty() ? QStringLiteral("dejavu") : set;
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
