// Windows-compatible profile (INI) files with atomic, cross-process-safe writes.
#include "platform/profile/inifile.h"

#include "platform/profile/fileidentity.h"
#include "platform/profile/filelock.h"
#include "platform/profile/regularfile.h"
#include "platform/errors/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')
        || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

QString trimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s.at(b)))
        ++b;
    while (e > b && isBlank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Line {
    enum Kind { Blank, Comment, Section, Key, Other };
    QByteArray raw;      // the bytes as read, with their line end
    Kind kind = Other;
    QString name;        // section or key name
    QString value;       // key value
};

Line classify(const QByteArray& raw)
{
    Line line;
    line.raw = raw;
    QByteArray body = raw;
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    const QString text = trimBlanks(Ansi::toUnicode(body));
    if (text.isEmpty()) {
        line.kind = Line::Blank;
    } else if (text.startsWith(QLatin1Char(';'))) {
        line.kind = Line::Comment;
    } else if (text.startsWith(QLatin1Char('['))) {
        line.kind = Line::Section;
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        line.name = trimBlanks(close < 0 ? text.mid(1) : text.mid(1, close - 1));
    } else if (const qsizetype eq = text.indexOf(QLatin1Char('=')); eq >= 0) {
        line.kind = Line::Key;
        line.name = trimBlanks(text.left(eq));
        line.value = trimBlanks(text.mid(eq + 1));
    }
    return line;
}

Line makeLine(const QString& text)
{
    return classify(Ansi::fromUnicode(text) + "\r\n");
}

QString oneLine(QString text)
{
    // A line break inside a value would start a new key or section when read back.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

struct Document {
    std::vector<Line> lines;

    static Document parse(const QByteArray& data)
    {
        Document doc;
        qsizetype start = 0;
        while (start < data.size()) {
            qsizetype nl = data.indexOf('\n', start);
            const qsizetype end = nl < 0 ? data.size() : nl + 1;
            doc.lines.push_back(classify(data.mid(start, end - start)));
            start = end;
        }
        return doc;
    }

    QByteArray serialise() const
    {
        QByteArray out;
        for (const Line& l : lines)
            out += l.raw;
        return out;
    }

    // Header index of the first section of that name, or -1.
    int findSection(const QString& name) const
    {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Line::Section && sameName(lines[i].name, name))
                return int(i);
        }
        return -1;
    }

    // One past the last line of the section whose header is at h.
    int sectionEnd(int h) const
    {
        size_t i = size_t(h) + 1;
        while (i < lines.size() && lines[i].kind != Line::Section)
            ++i;
        return int(i);
    }

    // One past the last non-blank line of the section (where new keys go).
    int contentEnd(int h) const
    {
        int e = sectionEnd(h);
        while (e > h + 1 && lines[size_t(e - 1)].kind == Line::Blank)
            --e;
        return e;
    }

    int findKey(int h, const QString& key) const
    {
        const int e = sectionEnd(h);
        for (int i = h + 1; i < e; ++i) {
            if (lines[size_t(i)].kind == Line::Key && sameName(lines[size_t(i)].name, key))
                return i;
        }
        return -1;
    }

    void ensureLastLineEnded()
    {
        if (!lines.empty() && !lines.back().raw.endsWith('\n'))
            lines.back().raw += "\r\n";
    }

    // Appends a new section header at the end; returns its index.
    int appendSection(const QString& name)
    {
        ensureLastLineEnded();
        if (!lines.empty() && lines.back().kind != Line::Blank)
            lines.push_back(makeLine(QString()));
        lines.push_back(makeLine(QLatin1Char('[') + oneLine(name) + QLatin1Char(']')));
        return int(lines.size() - 1);
    }

    void insert(int at, const Line& line)
    {
        if (at > 0 && !lines[size_t(at - 1)].raw.endsWith('\n'))
            lines[size_t(at - 1)].raw += "\r\n";
        lines.insert(lines.begin() + at, line);
    }
};

// ---------------------------------------------------------------------------------------------
// Read cache. Loading one log's settings reads a few hundred keys from the same file; parsing the
// file once and answering the rest from the parsed lines is what makes that fast. An entry is only
// used while the file on disk is provably the one that was parsed: every read compares the file's
// identity (device, inode, size, modification and change times) with the entry's, and an entry is
// kept only when the file had settled before it was read (FileIdentity::settledBefore), so that
// two changes within one clock tick cannot hide each other. A file changed a moment ago is parsed
// again on every read until it has aged by a tick.
// ---------------------------------------------------------------------------------------------

class ReadCache {
public:
    static constexpr size_t kCapacity = 16;

    std::shared_ptr<const Document> find(const QString& key, const FileIdentity& id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->key != key)
                continue;
            if (!(it->id == id)) {
                m_entries.erase(it);
                return nullptr;
            }
            m_entries.splice(m_entries.begin(), m_entries, it);   // most recently used first
            ++m_hits;
            return it->doc;
        }
        return nullptr;
    }

    void store(const QString& key, const FileIdentity& id, std::shared_ptr<const Document> doc)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        eraseLocked(key);
        m_entries.push_front({key, id, std::move(doc)});
        if (m_entries.size() > kCapacity)
            m_entries.pop_back();
    }

    void drop(const QString& key)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        eraseLocked(key);
    }

    quint64 hits()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_hits;
    }

private:
    struct Entry {
        QString key;
        FileIdentity id;
        std::shared_ptr<const Document> doc;
    };

    void eraseLocked(const QString& key)
    {
        m_entries.remove_if([&](const Entry& e) { return e.key == key; });
    }

    std::mutex m_mutex;
    std::list<Entry> m_entries;
    quint64 m_hits = 0;
};

ReadCache& readCache()
{
    static ReadCache cache;
    return cache;
}

// The file's name as found on disk (any case), absolute, so that one file has one cache key.
QString resolvedPath(const QString& file, struct stat* st, bool* exists)
{
    QString path = file;
    *exists = ::stat(QFile::encodeName(path).constData(), st) == 0;
    if (!*exists) {
        path = findPathNoCase(file);
        *exists = path != file && ::stat(QFile::encodeName(path).constData(), st) == 0;
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Reads and parses the file; the identity is taken from the open file before and after reading,
// so the bytes belong to it (a writer in place during the read leaves two different identities).
std::shared_ptr<const Document> readAndParse(const QString& path, FileIdentity* id, bool* stable)
{
    *stable = false;
    // Non-blocking: what stands there may have become a FIFO since it was looked at.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::make_shared<const Document>();
    struct stat before {}, after {};
    QByteArray data;
    bool ok = ::fstat(fd, &before) == 0;
    if (ok && (!S_ISREG(before.st_mode) || before.st_size > RegularFile::kMaxReadBytes)) {
        diagnostic(QStringLiteral("Settings file refused: %1: not a regular file of at most %2 bytes")
                       .arg(path)
                       .arg(RegularFile::kMaxReadBytes));
        ::close(fd);
        return std::make_shared<const Document>();
    }
    if (ok) {
        data.reserve(qsizetype(before.st_size));
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (data.size() + n > RegularFile::kMaxReadBytes) {
                ok = false;
                data.clear();
                break;
            }
            data.append(buf, qsizetype(n));
        }
        ok = ok && ::fstat(fd, &after) == 0;
    }
    ::close(fd);
    if (ok) {
        *id = FileIdentity::of(after);
        *stable = FileIdentity::of(before) == *id && qint64(data.size()) == qint64(after.st_size);
    }
    return std::make_shared<const Document>(Document::parse(data));
}

std::shared_ptr<const Document> load(const QString& file)
{
    if (file.isEmpty())
        return std::make_shared<const Document>();
    struct stat st {};
    bool exists = false;
    const QString key = resolvedPath(file, &st, &exists);
    ReadCache& cache = readCache();
    if (!exists || !S_ISREG(st.st_mode)) {
        // A FIFO or device is never opened: it could block the program or never end.
        cache.drop(key);
        if (exists)
            diagnostic(QStringLiteral("Settings file refused: %1: not a regular file").arg(key));
        return std::make_shared<const Document>();
    }
    if (auto doc = cache.find(key, FileIdentity::of(st)))
        return doc;
    const qint64 startNs = FileIdentity::fileClockNs();
    FileIdentity id;
    bool stable = false;
    auto doc = readAndParse(key, &id, &stable);
    if (stable && id.settledBefore(startNs))
        cache.store(key, id, doc);
    return doc;
}

// Applies a change under the file's lock and replaces the file atomically.
bool modify(const QString& file, const std::function<bool(Document&)>& change)
{
    if (file.isEmpty())
        return false;
    const QString path = findPathNoCase(file);
    FileLock lock(path);
    if (!lock.isLocked())
        return false;
    // Only a file that does not exist counts as empty: one that cannot be read (another owner's,
    // an I/O error, a FIFO) is never replaced by a file holding just this change.
    const RegularFile::ReadResult read = RegularFile::read(path);
    if (read.status == RegularFile::Status::Refused)
        return false;
    const bool existed = read.status == RegularFile::Status::Ok;
    const QByteArray& before = read.data;
    Document doc = Document::parse(before);
    if (!change(doc))
        return true;   // nothing to change
    const QByteArray after = doc.serialise();
    if (existed && after == before)
        return true;
    // Never through a symbolic link out of the folder; one that points inside it is replaced by
    // the rewritten file, so the file it points to stays as it was.
    if (!RegularFile::mayReplace(path))
        return false;
    const bool written = writeFileAtomically(path, after, LinkHandling::ReplaceLink);
    readCache().drop(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return written;
}

QString unquote(const QString& value)
{
    if (value.size() >= 2) {
        const QChar q = value.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && value.back() == q)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

QString IniFile::readString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    const std::shared_ptr<const Document> loaded = load(file);
    const Document& doc = *loaded;
    // The system's profile functions hand back the default without its trailing blanks.
    const auto fallback = [&def] {
        qsizetype e = def.size();
        while (e > 0 && (def.at(e - 1) == QLatin1Char(' ') || def.at(e - 1) == QLatin1Char('\t')))
            --e;
        return def.left(e);
    };
    const int h = doc.findSection(trimBlanks(section));
    if (h < 0)
        return fallback();
    const int k = doc.findKey(h, trimBlanks(key));
    if (k < 0)
        return fallback();
    return unquote(doc.lines[size_t(k)].value);
}

QStringList IniFile::readSection(const QString& file, const QString& section)
{
    QStringList out;
    const std::shared_ptr<const Document> loaded = load(file);
    const Document& doc = *loaded;
    const int h = doc.findSection(trimBlanks(section));
    if (h < 0)
        return out;
    const int e = doc.sectionEnd(h);
    for (int i = h + 1; i < e; ++i) {
        const Line& l = doc.lines[size_t(i)];
        if (l.kind == Line::Key)
            out << l.name + QLatin1Char('=') + l.value;
    }
    return out;
}

QStringList IniFile::sectionNames(const QString& file)
{
    QStringList out;
    const std::shared_ptr<const Document> loaded = load(file);
    const Document& doc = *loaded;
    for (const Line& l : doc.lines) {
        if (l.kind != Line::Section)
            continue;
        bool seen = false;
        for (const QString& n : std::as_const(out))
            seen = seen || sameName(n, l.name);
        if (!seen)
            out << l.name;
    }
    return out;
}

bool IniFile::writeString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    const QString sec = trimBlanks(oneLine(section));
    const QString k = trimBlanks(oneLine(key));
    if (sec.isEmpty() || k.isEmpty())
        return false;
    return modify(file, [&](Document& doc) {
        int h = doc.findSection(sec);
        if (h < 0)
            h = doc.appendSection(sec);
        const int at = doc.findKey(h, k);
        if (at >= 0) {
            // Keep the key as it is spelt in the file; only the value changes.
            Line& l = doc.lines[size_t(at)];
            if (l.value == trimBlanks(oneLine(value)))
                return false;
            const QByteArray ending = l.raw.endsWith("\r\n") ? QByteArray("\r\n") : l.raw.endsWith('\n') ? QByteArray("\n") : QByteArray();
            Line repl = classify(Ansi::fromUnicode(l.name + QLatin1Char('=') + oneLine(value)) + ending);
            if (ending.isEmpty() && at + 1 < int(doc.lines.size()))
                repl.raw += "\r\n";
            l = repl;
        } else {
            doc.insert(doc.contentEnd(h), makeLine(k + QLatin1Char('=') + oneLine(value)));
        }
        return true;
    });
}

bool IniFile::writeSection(const QString& file, const QString& section, const QList<QPair<QString, QString>>& entries)
{
    const QString sec = trimBlanks(oneLine(section));
    if (sec.isEmpty())
        return false;
    return modify(file, [&](Document& doc) {
        int h = doc.findSection(sec);
        if (h < 0)
            h = doc.appendSection(sec);
        const int e = doc.contentEnd(h);
        doc.lines.erase(doc.lines.begin() + h + 1, doc.lines.begin() + e);
        int at = h + 1;
        for (const auto& [key, value] : entries) {
            const QString k = trimBlanks(oneLine(key));
            if (k.isEmpty())
                continue;
            doc.insert(at++, makeLine(k + QLatin1Char('=') + oneLine(value)));
        }
        return true;
    });
}

bool IniFile::deleteKey(const QString& file, const QString& section, const QString& key)
{
    return modify(file, [&](Document& doc) {
        const int h = doc.findSection(trimBlanks(section));
        if (h < 0)
            return false;
        const int k = doc.findKey(h, trimBlanks(key));
        if (k < 0)
            return false;
        doc.lines.erase(doc.lines.begin() + k);
        return true;
    });
}

bool IniFile::deleteSection(const QString& file, const QString& section)
{
    return modify(file, [&](Document& doc) {
        const int h = doc.findSection(trimBlanks(section));
        if (h < 0)
            return false;
        const int e = doc.sectionEnd(h);
        doc.lines.erase(doc.lines.begin() + h, doc.lines.begin() + e);
        return true;
    });
}

quint64 IniFile::cachedReads()
{
    return readCache().hits();
}

}  // namespace platform
