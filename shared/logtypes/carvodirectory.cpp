// Log directory: loading and saving the directory file, links between files, and search.
#include "shared/logtypes/carvodirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile/ansi.h"
#include "shared/general/bdgeneral.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavcomutils.h"

namespace {

constexpr int kOffName = 0, kLenName = 100;
constexpr int kOffLocation = 100, kLenLocation = 256;
constexpr int kOffType = 356;
constexpr int kOffParent = 360, kLenParent = 36;
constexpr int kOffGuid = 396, kLenGuid = 34;

void putText(QByteArray& rec, int offset, int length, const QString& text)
{
    QByteArray bytes = platform::Ansi::fromUnicode(text).left(length);
    bytes.append(QByteArray(length - bytes.size(), ' '));
    std::memcpy(rec.data() + offset, bytes.constData(), size_t(length));
}

QString getText(const QByteArray& rec, int offset, int length)
{
    return platform::Ansi::toUnicode(rec.mid(offset, length));
}

// Field text as an entry takes it: cut at a NUL and without surrounding blanks.
QString fieldValue(const QString& raw)
{
    QString s = raw;
    const qsizetype nul = s.indexOf(QChar(0));
    if (nul >= 0)
        s.truncate(nul);
    // Only blanks are padding; a tab or line break is part of the text.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

[[noreturn]] void notImplemented(const char* source)
{
    throw RaisedError(kInterfaceErrorBase, QString::fromLatin1(source), QStringLiteral("Not Implemented"));
}

// The key under which a file counts as "already being loaded or saved".
QString fileKey(const QString& path)
{
    const QFileInfo fi(path);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

bool syncAndClose(QFile& f)
{
    bool ok = f.flush();
    if (ok && ::fsync(f.handle()) != 0)
        ok = false;
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

CArvoDirectory::CArvoDirectory()
{
    m_entryType = AVDirectory;
    m_guid.clear();
    m_subEntries = std::make_shared<CArvoDirEntryList>();
    m_subEntries->setOwner(this);
}

CArvoDirectory::~CArvoDirectory()
{
    // Entries hold only weak references to the directory; the list must forget its owner.
    if (m_subEntries && m_subEntries->owner() == this)
        m_subEntries->setOwner(nullptr);
}

// ---- record layout --------------------------------------------------------------------------

QByteArray CArvoDirectory::encodeRecord(const Record& r)
{
    QByteArray rec(kRecordSize, '\0');
    putText(rec, kOffName, kLenName, r.Name);
    putText(rec, kOffLocation, kLenLocation, r.Location);
    qToLittleEndian<qint32>(r.EntryType, rec.data() + kOffType);
    putText(rec, kOffParent, kLenParent, r.ParentEntry);
    putText(rec, kOffGuid, kLenGuid, r.GUID);
    return rec;
}

QByteArray CArvoDirectory::encodeHeaderRecord(const QString& identifier, const QString& location)
{
    QByteArray rec(kRecordSize, '\0');
    putText(rec, kOffLocation, kLenLocation, location);
    qToLittleEndian<qint32>(AVDirectory, rec.data() + kOffType);
    putText(rec, kOffGuid, kLenGuid, identifier);
    return rec;
}

CArvoDirectory::Record CArvoDirectory::decodeRecord(const QByteArray& bytes)
{
    Record r;
    if (bytes.size() < kRecordSize)
        return r;
    r.Name = getText(bytes, kOffName, kLenName);
    r.Location = getText(bytes, kOffLocation, kLenLocation);
    r.EntryType = qFromLittleEndian<qint32>(bytes.constData() + kOffType);
    r.ParentEntry = getText(bytes, kOffParent, kLenParent);
    r.GUID = getText(bytes, kOffGuid, kLenGuid);
    return r;
}

// ---- entry interface ------------------------------------------------------------------------

void CArvoDirectory::setSubEntries(const std::shared_ptr<CArvoDirEntryList>&)
{
    notImplemented("CArvoDirectory.CArvoDirEntry_SubEntries(Set)");
}

std::shared_ptr<CArvoDirectory> CArvoDirectory::SubDirectory() const
{
    return std::static_pointer_cast<CArvoDirectory>(
        std::const_pointer_cast<CArvoDirEntry>(weak_from_this().lock()));
}

void CArvoDirectory::setSubDirectory(const std::shared_ptr<CArvoDirectory>&)
{
    notImplemented("CArvoDirectory.CArvoDirEntry_SubDirectory (Set)");
}

void CArvoDirectory::setName(const QString&)
{
    notImplemented("CArvoDirectory.CArvoDirEntry_Name(Let)");
}

void CArvoDirectory::setLocation(const QString&)
{
    notImplemented("CArvoDirectory.CArvoDirEntry_Location(Let)");
}

void CArvoDirectory::setGUID(const QString&)
{
    notImplemented("CArvoDirectory.CArvoDirEntry_GUID(Let)");
}

void CArvoDirectory::setParentEntry(const QString&)
{
    notImplemented("CArvoDirectory.CArvoDirEntry_ParentEntry (Let)");
}

void CArvoDirectory::setEntryType(AVDirType)
{
    notImplemented("CArvoDirectory.CArvoDirEntry_EntryType(Let)");
}

std::shared_ptr<CArvoDirectory> CArvoDirectory::ParentDirectory() const
{
    return SubDirectory();
}

bool CArvoDirectory::AddSubEntry(const std::shared_ptr<CArvoDirEntry>& NewEntry)
{
    if (!NewEntry) {
        CAVComUtils::setAVControlsLastError(QStringLiteral("Object variable or With block variable not set"));
        return false;
    }
    // The directory itself, or a link to it, cannot go into its own list.
    if (CArvoDirEntryList::refuseLoop(*NewEntry, this, m_subEntries.get()))
        return false;
    if (!m_subEntries) {
        m_subEntries = std::make_shared<CArvoDirEntryList>();
        m_subEntries->setOwner(this);
    }
    try {
        NewEntry->setParentEntry(QString());
        NewEntry->SetParentDirectory(SubDirectory());
        return m_subEntries->AddEntry(NewEntry);
    } catch (const RaisedError& e) {
        CAVComUtils::setAVControlsLastError(e.Description);
        return false;
    }
}

bool CArvoDirectory::AddSubDirectory(const std::shared_ptr<CArvoDirectory>&)
{
    CAVComUtils::setAVControlsLastError(
        QStringLiteral("You can not add a directory directly to another directory.  It must be attached to an entry."));
    return false;
}

std::shared_ptr<CArvoDirectory> CArvoDirectory::CopyDirectory() const
{
    std::vector<CArvoDirEntryList::PendingCopy> pending;
    auto c = directoryShell(pending);
    CArvoDirEntryList::fillCopies(pending);
    return c;
}

std::shared_ptr<CArvoDirectory> CArvoDirectory::directoryShell(std::vector<CArvoDirEntryList::PendingCopy>& pending) const
{
    auto c = create();
    c->m_canEdit = m_canEdit;
    c->m_subEntries->setOwner(nullptr);
    c->m_subEntries = std::make_shared<CArvoDirEntryList>();
    c->m_subEntries->setOwner(c.get());
    if (m_subEntries)
        pending.push_back({m_subEntries.get(), c->m_subEntries});
    return c;
}

namespace {

// Calls act(from, to) for every pair of linked directories met in two trees of the same shape,
// walking the lists side by side (a list inside itself is walked once).
template <typename Act>
void forLinkedPairs(const CArvoDirEntryList* fromTop, CArvoDirEntryList* toTop, Act act)
{
    std::vector<std::pair<const CArvoDirEntryList*, CArvoDirEntryList*>> stack{{fromTop, toTop}};
    QSet<const CArvoDirEntryList*> seen;
    while (!stack.empty()) {
        const auto [from, to] = stack.back();
        stack.pop_back();
        if (!from || !to || seen.contains(from))
            continue;
        seen.insert(from);
        const auto fromEntries = from->entries();
        const auto toEntries = to->entries();
        for (qsizetype i = 0; i < qMin(fromEntries.size(), toEntries.size()); ++i) {
            const auto& f = fromEntries.at(i);
            const auto& t = toEntries.at(i);
            if (f->EntryType() == AVDirectory) {
                const auto fd = f->SubDirectory();
                const auto td = t->SubDirectory();
                if (fd && td && fd != td) {
                    act(*fd, *td);
                    stack.emplace_back(fd->SubEntries().get(), td->SubEntries().get());
                }
            } else if (f->EntryType() == AVSubTree) {
                stack.emplace_back(f->SubEntries().get(), t->SubEntries().get());
            }
        }
    }
}

}  // namespace

void CArvoDirectory::takeStateOf(const CArvoDirectory& other)
{
    m_linkParentEntry = other.m_linkParentEntry;
    m_canEdit = other.m_canEdit;
    m_filename = other.m_filename;
    m_dataChanged = other.m_dataChanged;
    m_loadedWhole = other.m_loadedWhole;
    m_identifier = other.m_identifier;
}

std::shared_ptr<CArvoDirectory> CArvoDirectory::CopyForSave() const
{
    auto c = CopyDirectory();
    c->takeStateOf(*this);
    forLinkedPairs(m_subEntries.get(), c->m_subEntries.get(),
                   [](const CArvoDirectory& from, CArvoDirectory& to) { to.takeStateOf(from); });
    return c;
}

void CArvoDirectory::TakeSaved(const CArvoDirectory& saved)
{
    takeStateOf(saved);
    forLinkedPairs(saved.m_subEntries.get(), m_subEntries.get(),
                   [](const CArvoDirectory& from, CArvoDirectory& to) { to.takeStateOf(from); });
}

// ---- load -----------------------------------------------------------------------------------

bool CArvoDirectory::Load(const QString& Filename)
{
    QStringList loading;
    return loadFile(Filename, true, loading);
}

namespace {

// The records of a directory file after its header, in file order, first holder of an identifier
// kept: every record is read before any is attached, so a child finds its group at any depth and
// wherever the group's record stands in the file.
struct LoadedRecords {
    std::vector<std::shared_ptr<CArvoDirEntry>> entries;
    QHash<QString, qsizetype> byKey;   // identifier key -> first entry holding it
    bool ok = true;
    QString damage;
};

LoadedRecords readEntryRecords(QFile& in, qint64 firstRecordNo)
{
    LoadedRecords r;
    qint64 recordNo = firstRecordNo;
    while (!in.atEnd()) {
        ++recordNo;
        const QByteArray bytes = in.read(CArvoDirectory::kRecordSize);
        if (bytes.size() != CArvoDirectory::kRecordSize) {
            r.ok = false;
            r.damage = QStringLiteral("record %1 is incomplete").arg(recordNo);
            break;
        }
        const CArvoDirectory::Record rec = CArvoDirectory::decodeRecord(bytes);
        auto entry = std::make_shared<CArvoDirEntry>();
        entry->setLocation(fieldValue(rec.Location));
        entry->setName(fieldValue(rec.Name));
        entry->setEntryType(AVDirType(rec.EntryType));
        entry->setGUID(fieldValue(rec.GUID));
        entry->setParentEntry(fieldValue(rec.ParentEntry));
        if (entry->GUID().isEmpty())
            continue;
        const QString k = CArvoDirEntryList::identifierKey(entry->GUID());
        if (r.byKey.contains(k))
            continue;   // an identifier that is already in the directory
        r.byKey.insert(k, qsizetype(r.entries.size()));
        r.entries.push_back(entry);
    }
    return r;
}

// The group or link each entry names, by position; -1 for none. Each step is linear in the number
// of records, whatever the depth of nesting.
std::vector<qsizetype> resolveHolders(const LoadedRecords& r)
{
    const auto& entries = r.entries;
    const qsizetype n = qsizetype(entries.size());
    std::vector<qsizetype> holder(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        const QString parentRef = entries[size_t(i)]->ParentEntry();
        if (parentRef.isEmpty())
            continue;
        const qsizetype p = r.byKey.value(CArvoDirEntryList::identifierKey(parentRef), -1);
        if (p >= 0 && (entries[size_t(p)]->EntryType() == AVSubTree || entries[size_t(p)]->EntryType() == AVDirectory))
            holder[size_t(i)] = p;
    }
    // A group on a loop of holders (its chain comes back to itself) would hang in the air,
    // unreachable: it goes to the top level instead, and what hangs below it stays there.
    // Each entry's chain is walked once: 0 not seen, 1 on the chain being walked, 2 settled.
    std::vector<char> state(size_t(n), 0);
    std::vector<qsizetype> chain;
    for (qsizetype i = 0; i < n; ++i) {
        chain.clear();
        qsizetype at = i;
        while (at >= 0 && state[size_t(at)] == 0) {
            state[size_t(at)] = 1;
            chain.push_back(at);
            at = holder[size_t(at)];
        }
        if (at >= 0 && state[size_t(at)] == 1) {
            // The chain ran into itself: the entries from 'at' on form the loop.
            bool inLoop = false;
            for (const qsizetype c : chain) {
                inLoop = inLoop || c == at;
                if (inLoop)
                    holder[size_t(c)] = -1;
            }
        }
        for (const qsizetype c : chain)
            state[size_t(c)] = 2;
    }
    return holder;
}

}  // namespace

bool CArvoDirectory::loadRefused(const QString& path, bool userChosen, const QString& why)
{
    if (!userChosen) {
        m_subEntries->Clear();
        m_filename = path;
        m_dataChanged = false;
    }
    CAVComUtils::setAVControlsLastError(why + path);
    return false;
}

void CArvoDirectory::probeWritable(const QString& path, bool existed, bool userChosen)
{
    QFile probe(path);
    // Only the file the user chose is created when missing.
    const QIODevice::OpenMode mode = userChosen ? QIODevice::WriteOnly | QIODevice::Append
                                                : QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly;
    if ((!userChosen && !existed) || !probe.open(mode))
        m_canEdit = false;
}

bool CArvoDirectory::loadFile(const QString& path, bool userChosen, QStringList& loading)
{
    m_loadedWhole = false;
    const QFileInfo info(path);
    const bool existed = info.exists();
    if (existed && !info.isFile()) {
        // A folder, pipe or device is no directory file; opening a pipe could wait forever.
        m_canEdit = false;
        return loadRefused(path, userChosen, QStringLiteral("Not a directory file: "));
    }
    probeWritable(path, existed, userChosen);

    const QString key = fileKey(path);
    if (loading.contains(key)) {
        // A link back to a file that is being loaded: show it empty and never write it from here.
        m_canEdit = false;
        return loadRefused(path, false, QStringLiteral("The directory file links back to a file that is already loaded: "));
    }

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return loadRefused(path, userChosen,
                           userChosen ? QStringLiteral("Cannot open the directory file: ")
                                      : QStringLiteral("Cannot open the linked directory file: "));
    }
    loading.append(key);

    if (!m_subEntries) {
        m_subEntries = std::make_shared<CArvoDirEntryList>();
        m_subEntries->setOwner(this);
    }
    m_subEntries->Clear();

    LoadedRecords records;
    const QByteArray header = in.read(kRecordSize);
    if (header.size() == kRecordSize) {
        m_identifier = getText(header, kOffGuid, kLenGuid);
        records = readEntryRecords(in, 1);
    } else if (!header.isEmpty()) {
        records.ok = false;
        records.damage = QStringLiteral("record 1 is incomplete");
    } else {
        m_identifier.clear();
    }
    attachLoaded(records.entries, resolveHolders(records), loading);
    in.close();
    loading.removeAll(key);

    m_filename = path;
    m_dataChanged = false;
    // Only a file read to its end whose first record describes a directory may be written back.
    m_loadedWhole = records.ok && (header.isEmpty() || qFromLittleEndian<qint32>(header.constData() + kOffType) == AVDirectory);
    if (!records.ok)
        CAVComUtils::setAVControlsLastError(QStringLiteral("The directory file is damaged (%1): %2").arg(records.damage, path));
    else if (!m_loadedWhole)
        CAVComUtils::setAVControlsLastError(QStringLiteral("Not a directory file: ") + path);
    return records.ok;
}

void CArvoDirectory::attachLoaded(const std::vector<std::shared_ptr<CArvoDirEntry>>& entries,
                                  const std::vector<qsizetype>& holder, QStringList& loading)
{
    // Attach in file order. Identifiers are unique and no loop remains, so the lists take the
    // entries without their checks.
    const auto self = SubDirectory();
    const qsizetype n = qsizetype(entries.size());
    std::vector<qsizetype> heldByLinks;
    for (qsizetype i = 0; i < n; ++i) {
        const auto& entry = entries[size_t(i)];
        const qsizetype h = holder[size_t(i)];
        if (h >= 0 && entries[size_t(h)]->EntryType() == AVDirectory) {
            heldByLinks.push_back(i);   // goes into the linked directory once that is loaded
            continue;
        }
        entry->SetParentDirectory(self);
        if (h >= 0) {
            entry->setParentEntry(entries[size_t(h)]->GUID());
            entries[size_t(h)]->SubEntries()->appendLoaded(entry);
        } else {
            entry->setParentEntry(QString());
            m_subEntries->appendLoaded(entry);
        }
    }
    auto loadLinked = [&loading](const std::shared_ptr<CArvoDirEntry>& entry) {
        auto linked = entry->SubDirectory();
        linked->setLinkParentEntry(entry->GUID());
        linked->loadFile(entry->Location(), false, loading);
    };
    for (const auto& entry : entries) {
        if (entry->EntryType() == AVDirectory && entry->ParentDirectory())
            loadLinked(entry);
    }
    for (const qsizetype i : heldByLinks) {
        const auto& entry = entries[size_t(i)];
        if (!entries[size_t(holder[size_t(i)])]->AddSubEntry(entry))
            AddSubEntry(entry);
        if (entry->EntryType() == AVDirectory)
            loadLinked(entry);
    }
}

// ---- save -----------------------------------------------------------------------------------

bool CArvoDirectory::Save(const QString& Filename)
{
    QStringList saving;
    return saveFile(Filename, saving);
}

void CArvoDirectory::appendRecords(QByteArray& out, QStringList& saving) const
{
    // Pre-order over the groups with a stack of our own: nesting depth costs no call depth.
    struct Frame {
        const CArvoDirEntryList* list;
        QList<std::shared_ptr<CArvoDirEntry>> entries;
        qsizetype next;
        QString holderGuid;
    };
    std::vector<Frame> stack;
    QSet<const CArvoDirEntryList*> onPath;   // a group inside itself is written once
    std::vector<std::pair<std::shared_ptr<CArvoDirectory>, QString>> links;
    if (!m_subEntries)
        return;
    stack.push_back({m_subEntries.get(), m_subEntries->entries(), 0, QString()});
    onPath.insert(m_subEntries.get());
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.entries.size()) {
            onPath.remove(top.list);
            stack.pop_back();
            continue;
        }
        const auto entry = top.entries.at(top.next++);
        Record r;
        r.Name = entry->Name();
        r.Location = entry->Location();
        r.EntryType = entry->EntryType();
        // The record names the group that holds the entry in this tree (blank at the top level),
        // whatever the entry's own reference says, so the tree loads back as it was saved.
        r.ParentEntry = top.holderGuid;
        r.GUID = entry->GUID();
        out.append(encodeRecord(r));
        if (entry->EntryType() == AVDirectory) {
            const auto linked = entry->SubDirectory();
            if (linked && linked.get() != this)
                links.emplace_back(linked, entry->Location());
        }
        const auto children = entry->EntryType() == AVSubTree ? entry->SubEntries() : nullptr;
        if (children && !onPath.contains(children.get())) {
            onPath.insert(children.get());
            stack.push_back({children.get(), children->entries(), 0, entry->GUID()});   // 'top' is stale now
        }
    }

    // A linked file that exists is written back only when it was read whole as a directory file,
    // from the place the link names, and something in it changed: anything else at that path (a
    // text file, a damaged directory, a file never read) is left as it is. A link made here to a
    // file that does not exist yet gets its new, empty or filled, directory file.
    for (const auto& [linked, location] : links) {
        if (!linked->CanEdit())
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(location).constData(), &st) != 0 && errno == ENOENT) {
            if (linked->Filename().isEmpty())
                linked->saveFile(location, saving);
            continue;
        }
        if (!linked->DataChanged())
            continue;
        if (!linked->LoadedWhole() || fileKey(linked->Filename()) != fileKey(location)) {
            WriteDebugLog(QStringLiteral("Directory: the linked file %1 did not load whole as a directory file; "
                                         "its changes are not written")
                              .arg(location),
                          dlAlways);
            continue;
        }
        linked->saveFile(location, saving);
    }
}

bool CArvoDirectory::saveFile(const QString& fileName, QStringList& saving)
{
    QString target;
    bool editable = false;
    if (!fileName.isEmpty()) {
        target = fileName;
        // A folder, pipe or device is no directory file; opening a pipe would wait for a reader.
        const QFileInfo existing(target);
        if (!existing.exists() || existing.isFile()) {
            QFile probe(target);
            editable = probe.open(QIODevice::WriteOnly | QIODevice::Append);
        }
    } else {
        target = m_filename;
        editable = m_canEdit;
        if (editable && !m_loadedWhole && !target.isEmpty()) {
            // What stands there was not read whole as a directory file: writing this tree over it
            // would lose whatever the file holds beyond what was read.
            CAVComUtils::setAVControlsLastError(
                QStringLiteral("The directory file did not load whole and is not written over: ") + target);
            WriteDebugLog(CAVComUtils::AVControlsLastError(), dlAlways);
            return false;
        }
    }
    if (target.isEmpty()) {
        CAVComUtils::setAVControlsLastError(
            QStringLiteral("You have not passed valid filename or this directory has never previously been opened"));
        return false;
    }
    if (!editable) {
        CAVComUtils::setAVControlsLastError(QStringLiteral("You tried to save a directory that can not be edited."));
        return false;
    }

    // Write through a link to the file itself, so the link stays in place.
    QString real = target;
    const QFileInfo ti(target);
    if (ti.isSymLink())
        real = ti.symLinkTarget();
    const QString key = fileKey(real);
    if (saving.contains(key))
        return true;   // already written in this save
    saving.append(key);

    const QString folder = QFileInfo(real).absolutePath();
    const QString temp = GetTempFile(folder, QStringLiteral("tmp"));
    if (temp.isEmpty()) {
        CAVComUtils::setAVControlsLastError(QStringLiteral("Cannot create a temporary file in ") + folder);
        return false;
    }

    QByteArray content = encodeHeaderRecord(m_identifier, temp);
    appendRecords(content, saving);

    QFile out(temp);
    bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(content) == content.size();
    if (out.isOpen())
        written = syncAndClose(out) && written;
    if (!written) {
        QFile::remove(temp);
        CAVComUtils::setAVControlsLastError(QStringLiteral("Cannot write the directory file: ") + temp);
        return false;
    }
    if (QFileInfo::exists(real))
        QFile::setPermissions(temp, QFile::permissions(real));

    // The old file stays complete until the new one replaces it in one step. A ".bak" left by an
    // interrupted save is never overwritten: it may be the only copy of an earlier file.
    const QString bak = real + QStringLiteral(".bak");
    bool madeBackup = false;
    if (QFileInfo::exists(real) && !QFileInfo::exists(bak))
        madeBackup = QFile::copy(real, bak);

    const bool replaced = std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(real).constData()) == 0;
    if (!replaced) {
        QFile::remove(temp);
        if (madeBackup)
            QFile::remove(bak);
        CAVComUtils::setAVControlsLastError(QStringLiteral("Directory file is locked"));
        return false;
    }
    syncFolder(folder);
    if (madeBackup)
        QFile::remove(bak);
    m_filename = target;
    m_dataChanged = false;
    m_loadedWhole = true;
    return true;
}

// ---- search ---------------------------------------------------------------------------------

bool CArvoDirectory::likeMatch(const QString& text, const QString& pattern)
{
    // Iterative matcher with backtracking on the last '*'.
    qsizetype t = 0, p = 0, starP = -1, starT = -1;
    auto matchOne = [&](qsizetype& pi, QChar c) -> int {
        // Returns 1 match, 0 no match, -1 malformed; advances pi past the token.
        const QChar pc = pattern.at(pi);
        if (pc == QLatin1Char('?')) {
            ++pi;
            return 1;
        }
        if (pc == QLatin1Char('#')) {
            ++pi;
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? 1 : 0;
        }
        if (pc == QLatin1Char('[')) {
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), pi + 1);
            if (close < 0)
                return -1;
            qsizetype i = pi + 1;
            bool negate = false;
            if (i < close && pattern.at(i) == QLatin1Char('!')) {
                negate = true;
                ++i;
            }
            bool in = false;
            while (i < close) {
                const QChar lo = pattern.at(i);
                if (i + 2 < close && pattern.at(i + 1) == QLatin1Char('-')) {
                    const QChar hi = pattern.at(i + 2);
                    if (c >= lo && c <= hi)
                        in = true;
                    i += 3;
                } else {
                    if (c == lo)
                        in = true;
                    ++i;
                }
            }
            pi = close + 1;
            return (in != negate) ? 1 : 0;
        }
        ++pi;
        return pc == c ? 1 : 0;
    };
    while (t < text.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            qsizetype np = p;
            const int r = matchOne(np, text.at(t));
            if (r < 0)
                return false;
            if (r == 1) {
                p = np;
                ++t;
                continue;
            }
        }
        if (starP < 0)
            return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

namespace {

bool isLiteral(const QString& pattern)
{
    for (const QChar c : pattern)
        if (c == QLatin1Char('?') || c == QLatin1Char('*') || c == QLatin1Char('#') || c == QLatin1Char('['))
            return false;
    return true;
}

// An identifier criterion: the pattern, or, written out in full, the same identifier as far as
// the directory file keeps it (a log's 38-character GUID finds the 34 characters stored for it).
bool identifierMatches(const QString& id, const QString& pattern)
{
    return CArvoDirectory::likeMatch(id, pattern)
           || (isLiteral(pattern) && CArvoDirEntryList::sameIdentifier(id, pattern));
}

}  // namespace

std::shared_ptr<CArvoDirEntryList> CArvoDirectory::Search(const QString& LogName, const QString& Location,
                                                          const QString& GUID, const QString& ParentRef,
                                                          qint32 EntryType, bool RecurseSubEntries,
                                                          bool RecurseSubDirectories) const
{
    auto result = std::make_shared<CArvoDirEntryList>();
    if (!m_subEntries)
        return result;
    // Pre-order with a stack of our own: entry, then a group's children or a link's directory.
    std::vector<std::pair<QList<std::shared_ptr<CArvoDirEntry>>, qsizetype>> stack;
    QSet<const void*> seen{this, m_subEntries.get()};
    QSet<const CArvoDirEntry*> taken;
    QSet<QString> takenKeys;
    stack.emplace_back(m_subEntries->entries(), 0);
    while (!stack.empty()) {
        auto& [entries, next] = stack.back();
        if (next >= entries.size()) {
            stack.pop_back();
            continue;
        }
        const auto entry = entries.at(next++);
        const bool match = (EntryType != -1 && entry->EntryType() == EntryType)
                           || (!LogName.isEmpty() && likeMatch(entry->Name(), LogName))
                           || (!Location.isEmpty() && likeMatch(entry->Location(), Location))
                           || (!GUID.isEmpty() && identifierMatches(entry->GUID(), GUID))
                           || (!ParentRef.isEmpty() && identifierMatches(entry->ParentEntry(), ParentRef));
        if (match && !taken.contains(entry.get())) {
            const QString k = CArvoDirEntryList::identifierKey(entry->GUID());
            if (entry->GUID().isEmpty()) {
                if (result->AddEntry(entry))
                    taken.insert(entry.get());
            } else if (!takenKeys.contains(k)) {
                result->appendLoaded(entry);   // a new owner-less list: nothing to refuse
                taken.insert(entry.get());
                takenKeys.insert(k);
            }
        }
        std::shared_ptr<CArvoDirEntryList> below;
        if (RecurseSubEntries && entry->EntryType() == AVSubTree)
            below = entry->SubEntries();
        if (RecurseSubDirectories && entry->EntryType() == AVDirectory) {
            const auto linked = entry->SubDirectory();
            if (linked && !seen.contains(linked.get())) {
                seen.insert(linked.get());
                below = linked->SubEntries();
            }
        }
        if (below && !seen.contains(below.get())) {
            seen.insert(below.get());
            stack.emplace_back(below->entries(), 0);   // the bindings above are stale now
        }
    }
    return result;
}
