// The machine hive of the registry kept in one text file shared by every process of the system.
#include "platform/registry/registrystore.h"

#include "platform/profile/fileidentity.h"
#include "platform/profile/filelock.h"
#include "platform/profile/privatefile.h"
#include "platform/profile/regularfile.h"
#include "platform/errors/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringDecoder>


namespace platform {

namespace {

const QString kHivePrefix = QStringLiteral("HKEY_LOCAL_MACHINE\\");
const QByteArray kHeader = "Arvo registry 1";

// The file's identity when it was last read; nullopt when it did not exist.
using Signature = std::optional<FileIdentity>;

QStringList components(const QString& key)
{
    QString k = key;
    if (k.startsWith(kHivePrefix, Qt::CaseInsensitive))
        k = k.mid(kHivePrefix.size());
    else if (k.compare(QStringLiteral("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0)
        k.clear();
    k.replace(QLatin1Char('\r'), QLatin1Char(' '));
    k.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return k.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString lowerPath(const QStringList& comps)
{
    return comps.join(QLatin1Char('\\')).toLower();
}

QString escape(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case 0: out += QLatin1String("\\0"); break;
        default: out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted text starting at pos (at the opening quote); pos ends after the closing quote.
bool unescape(const QString& line, qsizetype& pos, QString& out)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const QChar c = line.at(pos++);
        if (c == QLatin1Char('"'))
            return true;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        const QChar e = line.at(pos++);
        switch (e.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case '0': out += QChar(0); break;
        default: out += e;
        }
    }
    return false;
}

struct Key {
    QString path;                                  // as first given
    QList<QPair<QString, QVariant>> values;        // in the order first set

    int find(const QString& name) const
    {
        for (int i = 0; i < values.size(); ++i) {
            if (values[i].first.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

using Hive = QMap<QString, Key>;   // by lower-case path

QVariant normalised(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Bool:
        return QVariant(qint32(quint32(v.toULongLong())));
    case QMetaType::Double: case QMetaType::Float:
        return QVariant(qint32(v.toLongLong()));
    default:
        return QVariant(v.toString());
    }
}

// Creates the key and its parents; returns the key.
Key& ensureKey(Hive& hive, const QStringList& comps)
{
    QString display;
    for (int i = 0; i < comps.size(); ++i) {
        const QString lower = lowerPath(comps.mid(0, i + 1));
        auto it = hive.find(lower);
        if (it == hive.end()) {
            Key k;
            k.path = display.isEmpty() ? comps[i] : display + QLatin1Char('\\') + comps[i];
            it = hive.insert(lower, k);
        }
        display = it->path;
    }
    return hive[lowerPath(comps)];
}

bool inTree(const QString& lower, const QString& root)
{
    return root.isEmpty() || lower == root || lower.startsWith(root + QLatin1Char('\\'));
}

QString serialise(const Hive& hive, const QString& rootLower)
{
    QString out = QString::fromLatin1(kHeader) + QLatin1Char('\n');
    for (const Key& k : hive) {
        if (!inTree(k.path.toLower(), rootLower))
            continue;
        out += QStringLiteral("\n[") + kHivePrefix + k.path + QLatin1String("]\n");
        for (const auto& [name, value] : k.values) {
            out += name.isEmpty() ? QStringLiteral("@") : escape(name);
            out += QLatin1Char('=');
            if (value.typeId() == QMetaType::Int)
                out += QStringLiteral("dword:%1").arg(quint32(value.toInt()), 8, 16, QLatin1Char('0'));
            else
                out += escape(value.toString());
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// Merges the text's keys and values into the hive; false on a malformed line. `headers` collects the
// lower-case paths of the keys the text names itself (not the parents made on the way); `problem`
// says what the first malformed line is (from 1). A key the text names twice, or a value it gives
// twice in one key (names compared without case), is malformed: which of the two holds cannot be
// told, and a store this file's writer made never holds either.
bool parseInto(Hive& hive, const QString& text, QStringList* headers = nullptr, QString* problem = nullptr)
{
    QStringList current;
    bool haveKey = false;
    bool ok = true;
    int number = 0;
    QSet<QString> named;    // keys the text names, lower case
    QSet<QString> given;    // values it gives: lower-case key path, '\n', lower-case name
    const auto fail = [&](const QString& what = QString()) {
        if (ok && problem)
            *problem = what.isEmpty() ? QStringLiteral("line %1 does not parse").arg(number)
                                      : QStringLiteral("line %1 %2").arg(number).arg(what);
        ok = false;
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        ++number;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t == QLatin1String(kHeader))
            continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            current = components(t.mid(1, t.size() - 2));
            haveKey = !current.isEmpty();
            if (haveKey && named.contains(lowerPath(current)))
                fail(QStringLiteral("names the key [%1%2] a second time").arg(kHivePrefix, current.join(QLatin1Char('\\'))));
            if (haveKey)
                named.insert(lowerPath(current));
            if (haveKey)
                ensureKey(hive, current);
            if (haveKey && headers)
                headers->append(lowerPath(current));
            continue;
        }
        if (!haveKey) {
            fail();
            continue;
        }
        qsizetype pos = 0;
        QString name;
        if (t.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (!unescape(t, pos, name)) {
            fail();
            continue;
        }
        if (pos >= t.size() || t.at(pos) != QLatin1Char('=')) {
            fail();
            continue;
        }
        ++pos;
        QVariant value;
        const QString rest = t.mid(pos);
        if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool num = false;
            const quint32 n = rest.mid(6).toUInt(&num, 16);
            if (!num) {
                fail();
                continue;
            }
            value = QVariant(qint32(n));
        } else {
            QString s;
            if (!unescape(t, pos, s) || pos != t.size()) {
                fail();
                continue;
            }
            value = QVariant(s);
        }
        const QString id = lowerPath(current) + QLatin1Char('\n') + name.toLower();
        if (given.contains(id))
            fail(QStringLiteral("gives the value %1 of [%2%3] a second time")
                     .arg(name.isEmpty() ? QStringLiteral("@") : escape(name), kHivePrefix, current.join(QLatin1Char('\\'))));
        given.insert(id);
        Key& k = ensureKey(hive, current);
        const int i = k.find(name);
        if (i >= 0)
            k.values[i].second = value;
        else
            k.values.append({name, value});
    }
    return ok;
}

// Why a store that reads as missing is not missing at all: the path, or one of its folders, is a
// symbolic link whose target is not there (a volume that is not mounted). Empty when none is.
QString danglingLinkIn(const QString& file)
{
    QString path = QFileInfo(file).absoluteFilePath();
    while (!path.isEmpty() && path != QLatin1String("/")) {
        const QFileInfo info(path);
        if (info.isSymLink()) {
            if (info.exists())
                return QString();   // a link that leads somewhere: what is missing lies beyond it
            const QString target = info.symLinkTarget();
            return path == QFileInfo(file).absoluteFilePath()
                ? QStringLiteral("it is a link to %1, which does not exist").arg(target)
                : QStringLiteral("its folder %1 is a link to %2, which does not exist").arg(path, target);
        }
        if (info.exists())
            return QString();
        path = info.absolutePath();
    }
    return QString();
}

QString defaultFile()
{
    const QByteArray env = qgetenv("ARVO_REGISTRY_FILE");
    if (!env.isEmpty())
        return QFile::decodeName(env);
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/arvo/registry.ini");
}

}  // namespace

struct RegistryStore::Private {
    QString file;
    mutable QMutex mutex;
    mutable Hive hive;
    mutable Signature sig;
    mutable bool loaded = false;
    mutable bool readFailed = false;
    mutable bool damaged = false;   // read, but a line does not parse: never written over
    mutable QString readProblem;   // why the file could not be read
    mutable quint64 cachedReads = 0;   // the file exists but could not be read: never written over

    // Re-reads the file when it changed since the last look. Caller holds mutex. The copy read is
    // trusted only once the file has settled (see FileIdentity::settledBefore); until then every
    // look reads it again, so two changes within one clock tick cannot hide the second.
    void refresh() const
    {
        const qint64 start = FileIdentity::fileClockNs();
        const Signature now = FileIdentity::of(file);
        if (loaded && now == sig) {
            ++cachedReads;
            return;
        }
        Hive fresh;
        readFailed = false;
        const RegularFile::ReadResult read = RegularFile::read(file);
        readFailed = read.status == RegularFile::Status::Refused;
        readProblem = readFailed ? read.reason : QString();
        // A store whose link leads nowhere is not a first run: a write would put a fresh store in
        // place of the link and the real one would be lost from sight once its volume is back.
        if (read.status == RegularFile::Status::Missing) {
            readProblem = danglingLinkIn(file);
            readFailed = !readProblem.isEmpty();
        }
        // A damaged store is read as far as it parses, but never written: a write would drop what
        // the damaged lines held.
        damaged = false;
        if (read.status == RegularFile::Status::Ok) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(read.data);
            QString unparsed;
            const bool parsed = parseInto(fresh, text, nullptr, &unparsed);
            damaged = !parsed || utf8.hasError();
            if (!parsed)
                readProblem = unparsed;
            else if (damaged)
                readProblem = QStringLiteral("it is not UTF-8 text");
        }
        hive = fresh;
        sig = now;
        loaded = !readFailed && (!now || now->settledBefore(start));
    }

    // Runs a change under the file lock and writes the result atomically. A note about the write
    // is given once the store is unlocked (the debug log may look a value up).
    template <typename F>
    bool change(F&& apply)
    {
        QString note;
        const bool result = changeLocked(std::forward<F>(apply), &note);
        if (!note.isEmpty())
            diagnostic(note);
        return result;
    }

    template <typename F>
    bool changeLocked(F&& apply, QString* note)
    {
        QMutexLocker guard(&mutex);
        QDir().mkpath(QFileInfo(file).absolutePath());
        FileLock lock(file);
        if (!lock.isLocked())
            return false;
        loaded = false;             // always start from what is on disk now
        refresh();
        if (readFailed || damaged)
            return false;           // only "no such file" counts as an empty store
        Hive copy = hive;
        const bool result = apply(copy);
        if (!result)
            return false;
        // The store holds passwords: only its owner may read it.
        QString tightened;
        const int mode = PrivateFile::rewriteMode(file, &tightened);
        if (!tightened.isEmpty())
            tightened = QStringLiteral("The settings store ") + tightened;
        const QString text = serialise(copy, QString());
        // A change that changes nothing (a program writing back what it read at its start) costs no
        // write and no sync: the file on disk already says it, and is closed to others.
        if (tightened.isEmpty() && sig && text == serialise(hive, QString()))
            return true;
        if (!writeFileAtomically(file, text.toUtf8(), LinkHandling::WriteTarget, mode))
            return false;
        *note = tightened;
        hive = copy;
        sig = FileIdentity::of(file);
        loaded = false;             // just written, so not settled: the next look reads it again
        return true;
    }
};

RegistryStore& RegistryStore::instance()
{
    static RegistryStore store(defaultFile());
    return store;
}

RegistryStore::RegistryStore(const QString& file) : d(std::make_unique<Private>())
{
    d->file = file;
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::fileName() const
{
    return d->file;
}

QString RegistryStore::readProblem() const
{
    QMutexLocker guard(&d->mutex);
    d->refresh();
    if (d->damaged)
        return d->readProblem;
    return d->readFailed ? (d->readProblem.isEmpty() ? QStringLiteral("it cannot be read") : d->readProblem) : QString();
}

quint64 RegistryStore::cachedReads() const
{
    QMutexLocker guard(&d->mutex);
    return d->cachedReads;
}

std::optional<QVariant> RegistryStore::value(const QString& key, const QString& name) const
{
    QMutexLocker guard(&d->mutex);
    d->refresh();
    const auto it = d->hive.constFind(lowerPath(components(key)));
    if (it == d->hive.constEnd())
        return std::nullopt;
    const int i = it->find(name);
    if (i < 0)
        return std::nullopt;
    return it->values[i].second;
}

bool RegistryStore::setValue(const QString& key, const QString& name, const QVariant& value)
{
    const QStringList comps = components(key);
    if (comps.isEmpty())
        return false;
    const QVariant v = normalised(value);
    return d->change([&](Hive& hive) {
        Key& k = ensureKey(hive, comps);
        const int i = k.find(name);
        if (i >= 0)
            k.values[i].second = v;
        else
            k.values.append({name, v});
        return true;
    });
}

bool RegistryStore::deleteValue(const QString& key, const QString& name)
{
    const QString lower = lowerPath(components(key));
    {
        QMutexLocker guard(&d->mutex);
        d->refresh();
        const auto it = d->hive.constFind(lower);
        if (it == d->hive.constEnd() || it->find(name) < 0)
            return false;
    }
    return d->change([&](Hive& hive) {
        auto it = hive.find(lower);
        if (it == hive.end())
            return false;
        const int i = it->find(name);
        if (i < 0)
            return false;
        it->values.removeAt(i);
        return true;
    });
}

bool RegistryStore::deleteKey(const QString& key)
{
    const QString lower = lowerPath(components(key));
    if (lower.isEmpty() || !keyExists(key))
        return false;
    return d->change([&](Hive& hive) {
        bool any = false;
        for (auto it = hive.begin(); it != hive.end();) {
            if (inTree(it.key(), lower)) {
                it = hive.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    });
}

bool RegistryStore::keyExists(const QString& key) const
{
    const QString lower = lowerPath(components(key));
    if (lower.isEmpty())
        return true;
    QMutexLocker guard(&d->mutex);
    d->refresh();
    return d->hive.contains(lower);
}

QStringList RegistryStore::subKeys(const QString& key) const
{
    const QStringList comps = components(key);
    const QString lower = lowerPath(comps);
    QStringList out;
    QMutexLocker guard(&d->mutex);
    d->refresh();
    for (auto it = d->hive.constBegin(); it != d->hive.constEnd(); ++it) {
        const QStringList parts = it->path.split(QLatin1Char('\\'));
        if (parts.size() != comps.size() + 1)
            continue;
        if (inTree(it.key(), lower) && it.key() != lower)
            out << parts.last();
    }
    return out;
}

QStringList RegistryStore::valueNames(const QString& key) const
{
    QStringList out;
    QMutexLocker guard(&d->mutex);
    d->refresh();
    const auto it = d->hive.constFind(lowerPath(components(key)));
    if (it == d->hive.constEnd())
        return out;
    for (const auto& v : it->values)
        out << v.first;
    return out;
}

QString RegistryStore::exportKey(const QString& key) const
{
    QMutexLocker guard(&d->mutex);
    d->refresh();
    return serialise(d->hive, lowerPath(components(key)));
}

bool RegistryStore::importText(const QString& text)
{
    Hive parsed;
    if (!parseInto(parsed, text))
        return false;
    return d->change([&](Hive& hive) {
        for (const Key& k : std::as_const(parsed)) {
            Key& target = ensureKey(hive, k.path.split(QLatin1Char('\\')));
            for (const auto& [name, value] : k.values) {
                const int i = target.find(name);
                if (i >= 0)
                    target.values[i].second = value;
                else
                    target.values.append({name, value});
            }
        }
        return true;
    });
}

bool RegistryStore::replaceTree(const QString& key, const QString& text)
{
    const QString root = lowerPath(components(key));
    if (root.isEmpty())
        return false;
    Hive parsed;
    QStringList headers;
    if (!parseInto(parsed, text, &headers) || !headers.contains(root))
        return false;
    for (const QString& h : std::as_const(headers)) {
        if (!inTree(h, root))
            return false;
    }
    return d->change([&](Hive& hive) {
        for (auto it = hive.begin(); it != hive.end();) {
            if (inTree(it.key(), root))
                it = hive.erase(it);
            else
                ++it;
        }
        for (const Key& k : std::as_const(parsed)) {
            if (!inTree(k.path.toLower(), root))
                continue;   // a parent made on the way: kept as the hive has it
            Key& target = ensureKey(hive, k.path.split(QLatin1Char('\\')));
            target.values = k.values;
        }
        return true;
    });
}

}  // namespace platform
