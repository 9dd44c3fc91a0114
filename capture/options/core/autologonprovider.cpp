// Reads and edits the display manager's automatic logon keys, keeping every other byte.
#include "capture/options/core/autologonprovider.h"

#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds out which display manager starts the desktop and reads or changes the lines of its
// settings file that control automatic logon. Read picks the manager from the
// default-display-manager file, loads that manager's settings into a ConfigText and fills a Status
// from it. Write starts from Read, loads the file again, changes the key lines in memory and hands
// the text to writeConfig, which replaces the file by a rename. ShouldDisplay and StatusText build
// on Status, while the reminder switch is kept apart, in the registry store. Nothing is cached
// between calls.
QString sectionOf(AutoLogonProvider::Manager m)
{
    return m == AutoLogonProvider::Manager::Gdm ? QStringLiteral("daemon") : QStringLiteral("Seat:*");
}

// Blanks outside and inside the brackets are dropped, so " [ daemon ] " gives "daemon". A line
// with text after the closing bracket is no heading, and name is then left untouched.
bool isSectionLine(const QString& line, QString* name = nullptr)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// The key of a "key = value" line; empty for comments and other lines.
QString keyOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char(';')))
        return QString();
    // A line that starts with '=' has no key, hence the test for eq > 0 below.
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    return eq > 0 ? t.left(eq).trimmed() : QString();
}

QString valueOf(const QString& line)
{
    // Splits at the first '=', so a value may hold that sign itself: "a=b=c" gives "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1).trimmed();
}

// Lines of a file split at LF; the last element is what follows the last LF (often empty).
struct ConfigText {
    QStringList lines;

    // The value of key in section (last one wins, as the managers read them).
    QString get(const QString& section, const QString& key, bool* found = nullptr) const
    {
        QString current;
        QString value;
        bool any = false;
        for (const QString& line : lines) {
            QString name;
            if (isSectionLine(line, &name)) {
                current = name;
                continue;
            }
            if (current == section && keyOf(line) == key) {
                value = valueOf(line);
                any = true;
            }
        }
        // Tells a key with an empty value from a missing one, as the returned text is empty for
        // both.
        if (found)
            *found = any;
        return value;
    }

    // Sets key in section: the existing lines of the key take the new value; a missing key goes
    // right after the section's heading; a missing section is added at the end.
    void set(const QString& section, const QString& key, const QString& value)
    {
        QString current;
        int heading = -1;
        bool done = false;
        for (int i = 0; i < lines.size(); ++i) {
            QString name;
            if (isSectionLine(lines[i], &name)) {
                current = name;
                // A missing key goes to the first of several sections with the same name, while
                // existing lines of the key are changed in all of them.
                if (name == section && heading < 0)
                    heading = i;
                continue;
            }
            if (current == section && keyOf(lines[i]) == key) {
                // The whole line is rewritten, so "  AutomaticLogin = bob" becomes
                // "AutomaticLogin=ann". The loop goes on to later duplicates because get takes the
                // last one.
                lines[i] = key + QLatin1Char('=') + value;
                done = true;
            }
        }
        if (done)
            return;
        if (heading >= 0) {
            lines.insert(heading + 1, key + QLatin1Char('=') + value);
            return;
        }
        // A file that does not end in a line break gets one before the new section.
        if (!lines.isEmpty() && !lines.last().isEmpty())
            lines.append(QString());
        if (lines.isEmpty())
            lines.append(QString());
        // The last element is empty by now, so the heading takes its place and a new empty element
        // gives the file its closing line break. For example ["a", ""] becomes ["a", "[daemon]",
        // "k=v", ""].
        lines.last() = QLatin1Char('[') + section + QLatin1Char(']');
        lines.append(key + QLatin1Char('=') + value);
        lines.append(QString());
    }
};

// Reads a regular file (no link, at most 1 MiB); missing is an empty text with exists false.
bool readConfig(const QString& file, ConfigText& text, bool& exists, QString& reason)
{
    exists = false;
    // O_NOFOLLOW makes the open fail when the file itself is a link, and O_NONBLOCK keeps it from
    // hanging on a FIFO. The checks below use the open descriptor, so they apply to the very file
    // that is read.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is no error: get finds no keys in the empty text, and set can build the
        // section from nothing.
        if (errno == ENOENT)
            return true;
        reason = QDir::toNativeSeparators(file) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1024 * 1024) {
        ::close(fd);
        reason = QDir::toNativeSeparators(file) + QStringLiteral(" is not a regular settings file");
        return false;
    }
    QFile in;
    QByteArray bytes;
    if (in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = in.readAll();
    else
        ::close(fd);
    exists = true;
    text.lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    return true;
}

// Writes a hidden file beside the target and renames it over the target, so a reader finds either
// the old settings or the new ones. Both must be in one folder, as rename does not work across
// file systems.
bool writeConfig(const QString& file, const ConfigText& text, QString& reason)
{
    const QByteArray bytes = text.lines.join(QLatin1Char('\n')).toUtf8();
    const QFileInfo info(file);
    struct stat st {};
    // Used for a new file; an existing one passes its permission bits on. They are set again after
    // the open because the umask may have removed some.
    mode_t mode = 0644;
    if (::lstat(QFile::encodeName(file).constData(), &st) == 0)
        mode = st.st_mode & 07777;
    const QString temp = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".arvo-new");
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    // O_EXCL refuses an existing name, so a leftover of an interrupted run has to be unlinked
    // before this.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Reads errno when called, which is why the error paths below save the code before their
    // clean-up calls and put it back.
    auto fail = [&](const QString& what) {
        reason = what + QStringLiteral(" ") + QDir::toNativeSeparators(file) + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    if (fd < 0)
        return fail(QStringLiteral("Cannot write"));
    ::fchmod(fd, mode);
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered; done moves on by the accepted count and the
        // rest is offered again.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            ::unlink(tempName.constData());
            errno = e;
            return fail(QStringLiteral("Cannot write"));
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(tempName.constData());
        errno = e;
        return fail(QStringLiteral("Cannot write"));
    }
    if (::rename(tempName.constData(), QFile::encodeName(file).constData()) != 0) {
        const int e = errno;
        ::unlink(tempName.constData());
        errno = e;
        return fail(QStringLiteral("Cannot replace"));
    }
    return true;
}

} // namespace

AutoLogonProvider::AutoLogonProvider(const QString& root) : m_root(QDir::cleanPath(root)) {}

QString AutoLogonProvider::ConfigFile(Manager manager) const
{
    // Without the empty base, a root of "/" would give "//etc". A root of "/tmp/r" gives
    // "/tmp/r/etc/gdm3/daemon.conf" for GDM.
    const QString base = m_root == QLatin1String("/") ? QString() : m_root;
    switch (manager) {
    case Manager::Gdm: return base + QStringLiteral("/etc/gdm3/daemon.conf");
    case Manager::LightDm: return base + QStringLiteral("/etc/lightdm/lightdm.conf");
    case Manager::None: break;
    }
    return QString();
}

AutoLogonProvider::Status AutoLogonProvider::Read() const
{
    Status status;
    const QString base = m_root == QLatin1String("/") ? QString() : m_root;
    QFile named(base + QStringLiteral("/etc/X11/default-display-manager"));
    if (!named.open(QIODevice::ReadOnly)) {
        status.reason = QStringLiteral("no display manager is set up to start the desktop");
        return status;
    }
    // Trimming drops the line break after a path such as "/usr/sbin/lightdm", which the exact
    // comparison below needs. GDM is matched by prefix, so both "gdm" and "gdm3" count.
    const QString program = QString::fromUtf8(named.read(4096)).trimmed();
    const QString name = QFileInfo(program).fileName();
    if (name.startsWith(QLatin1String("gdm"))) {
        status.manager = Manager::Gdm;
    } else if (name == QLatin1String("lightdm")) {
        status.manager = Manager::LightDm;
    } else {
        status.reason = QStringLiteral("the display manager \"") + (name.isEmpty() ? program : name) +
                        QStringLiteral("\" is not supported");
        return status;
    }
    ConfigText text;
    bool exists = false;
    if (!readConfig(ConfigFile(status.manager), text, exists, status.reason)) {
        status.manager = Manager::None;
        return status;
    }
    // Also true when the settings file does not exist yet; its empty text then reads as switched
    // off.
    status.available = true;
    if (status.manager == Manager::Gdm) {
        // GDM needs both the switch and a user name. The user is filled in even when the switch is
        // off.
        const QString on = text.get(QStringLiteral("daemon"), QStringLiteral("AutomaticLoginEnable")).toLower();
        status.user = text.get(QStringLiteral("daemon"), QStringLiteral("AutomaticLogin"));
        status.enabled = (on == QLatin1String("true") || on == QLatin1String("1") || on == QLatin1String("yes")) &&
                         !status.user.isEmpty();
    } else {
        status.user = text.get(QStringLiteral("Seat:*"), QStringLiteral("autologin-user"));
        status.enabled = !status.user.isEmpty();
    }
    return status;
}

bool AutoLogonProvider::Write(bool enabled, const QString& user, QString* reason) const
{
    QString why;
    const auto refuse = [&](const QString& text) {
        WriteDebugLog(QStringLiteral("Automatic logon not changed: ") + text, dlProcedure);
        if (reason)
            *reason = text;
        return false;
    };
    const Status status = Read();
    if (!status.available)
        return refuse(status.reason);
    // Outer blanks go before the test, so " ann " is accepted as "ann" while "ann lee" is refused.
    // Switching off skips the test, as no name is written then.
    const QString name = user.trimmed();
    // A user name ends up in a settings file line: nothing that could start another line or key.
    if (enabled && (name.isEmpty() || name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')) ||
                    name.contains(QLatin1Char('=')) || name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(' '))))
        return refuse(QStringLiteral("\"") + name + QStringLiteral("\" is not a user name"));
    ConfigText text;
    bool exists = false;
    const QString file = ConfigFile(status.manager);
    if (!readConfig(file, text, exists, why))
        return refuse(why);
    if (status.manager == Manager::Gdm) {
        text.set(sectionOf(status.manager), QStringLiteral("AutomaticLoginEnable"),
                 enabled ? QStringLiteral("true") : QStringLiteral("false"));
        // Switching off leaves AutomaticLogin as it is. When both keys are missing, each is
        // inserted right below the heading, so AutomaticLogin ends up above AutomaticLoginEnable.
        if (enabled)
            text.set(sectionOf(status.manager), QStringLiteral("AutomaticLogin"), name);
    } else {
        // LightDM has no separate switch here: an empty value means off, which is what Read tests
        // for.
        text.set(sectionOf(status.manager), QStringLiteral("autologin-user"), enabled ? name : QString());
    }
    if (!writeConfig(file, text, why))
        return refuse(why);
    return true;
}

qint32 AutoLogonProvider::NoReminder()
{
    return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, SettingsKeys::kAutoLogonKey, QStringLiteral("NoReminder"), 0);
}

void AutoLogonProvider::SetNoReminder(bool noReminder)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kAutoLogonKey, QStringLiteral("NoReminder"),
                              noReminder ? 1 : 0, 0);
}

bool AutoLogonProvider::ShouldDisplay() const
{
    const Status s = Read();
    // The store is asked only when automatic logon is possible and off.
    return s.available && !s.enabled && NoReminder() == 0;
}

QString AutoLogonProvider::StatusText(const Status& status)
{
    // Tested first because a Status that could not be read also has enabled false and would
    // otherwise be reported as merely switched off.
    if (!status.available)
        return QStringLiteral("Automatic Logon cannot be set on this computer: ") + status.reason;
    if (!status.enabled)
        return QStringLiteral("This computer is not configured to automatically Logon to the desktop");
    return QStringLiteral("This computer will automatically Logon to the desktop as '") + status.user + QLatin1Char('\'');
}
