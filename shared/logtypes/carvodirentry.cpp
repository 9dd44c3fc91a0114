// Directory entry: kinds, children, moving within its list and reading a log folder's name.
#include "shared/logtypes/carvodirentry.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <vector>

#include "platform/profile/ansi.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavcomutils.h"

namespace {

// Function-local statics are built on first use, so a handler can be installed during start-up
// whatever the order of static initialisation. This mutex guards the slot below;
// setEditWindowHandler writes the slot and ShowEditWindow reads it while holding the lock.
QMutex& handlerMutex()
{
    static QMutex m;
    return m;
}

CArvoDirEntry::EditWindowHandler& handlerSlot()
{
    static CArvoDirEntry::EditWindowHandler h;
    return h;
}

// Used for the error texts only; a value outside the three kinds gives an empty name.
QString kindName(AVDirType t)
{
    switch (t) {
    case AVLog:
        return QStringLiteral("Log");
    case AVDirectory:
        return QStringLiteral("Directory");
    case AVSubTree:
        return QStringLiteral("Subtree");
    }
    return QString();
}

// Two empty paths count as different, so entries without a location never clash.
bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    const QFileInfo fa(a), fb(b);
    // The canonical path resolves symbolic links but is empty for a file that does not exist, so
    // equality counts only when it is filled.
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && ca == cb)
        return true;
    // Fallback on the text alone, for files not there yet: "logs/../a.dat" and "a.dat" both clean
    // to the same absolute path. Letter case still matters here.
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

}  // namespace

// An identifier that fits the 34-character GUID field of the directory file: the GUID's 32 hex
// digits in braces, so parent references still match after a save and a load.
QString CArvoDirEntry::newGuid()
{
    // Hyphens and braces are stripped whichever form the helper returns, then one pair of braces
    // is put back: 32 digits + 2 = 34 characters.
    QString g = GeneralUtilities::NewGuidString();
    g.remove(QLatin1Char('-'));
    g.remove(QLatin1Char('{'));
    g.remove(QLatin1Char('}'));
    return QLatin1Char('{') + g + QLatin1Char('}');
}

CArvoDirEntry::CArvoDirEntry()
    : m_guid(newGuid())
{
}

// SubEntries() hands out shared pointers, so the list can outlive this entry, and its owner
// pointer is a raw one. It is cleared only when it points here, because setSubEntries may have
// stored a list owned by another entry.
CArvoDirEntry::~CArvoDirEntry()
{
    if (m_subEntries && m_subEntries->owner() == this)
        m_subEntries->setOwner(nullptr);
}

// Does nothing for an entry without a parent directory, or one whose directory has already been
// destroyed, as the reference is weak.
void CArvoDirEntry::markParentChanged()
{
    if (auto dir = m_parentDirectory.lock())
        dir->markChanged();
}

void CArvoDirEntry::setName(const QString& v)
{
    m_name = v;
    markParentChanged();
}

void CArvoDirEntry::setLocation(const QString& v)
{
    m_location = v;
    markParentChanged();
}

void CArvoDirEntry::setGUID(const QString& v)
{
    m_guid = v;
    markParentChanged();
}

void CArvoDirEntry::setParentEntry(const QString& v)
{
    m_parentEntry = v;
    markParentChanged();
}

// The present children are dropped even when v is the kind the entry already has: setting
// AVSubTree on a filled group leaves it with an empty list. Callers that want to keep children
// must set the kind first and attach them afterwards, as copyShell does.
void CArvoDirEntry::setEntryType(AVDirType v)
{
    m_entryType = v;
    // The owner is detached before the list is released, since someone else may still hold the
    // list and change it later.
    auto dropList = [this] {
        if (m_subEntries && m_subEntries->owner() == this)
            m_subEntries->setOwner(nullptr);
        m_subEntries.reset();
    };
    switch (v) {
    case AVLog:
        m_subDirectory.reset();
        dropList();
        break;
    case AVDirectory:
        m_subDirectory = CArvoDirectory::create();
        dropList();
        break;
    case AVSubTree:
        m_subDirectory.reset();
        dropList();
        m_subEntries = std::make_shared<CArvoDirEntryList>();
        m_subEntries->setOwner(this);
        break;
    }
}

bool CArvoDirEntry::AddSubEntry(const std::shared_ptr<CArvoDirEntry>& NewEntry)
{
    switch (m_entryType) {
    case AVLog:
        CAVComUtils::setAVControlsLastError(
            QStringLiteral("You have attempted to add sub-entries to a node of type ") + kindName(AVLog));
        return false;
    case AVSubTree:
    case AVDirectory: {
        if (!NewEntry) {
            CAVComUtils::setAVControlsLastError(QStringLiteral("Object variable or With block variable not set"));
            return false;
        }
        // A group or link placed under itself, or under something it holds, would own itself.
        const CArvoDirEntryList* target = m_entryType == AVSubTree ? m_subEntries.get()
                                          : m_subDirectory        ? m_subDirectory->SubEntries().get()
                                                                  : nullptr;
        // Tested before NewEntry is touched, so a refused loop leaves its parent reference and
        // directory as they were. A null target is fine; the walk then looks for this entry only.
        if (CArvoDirEntryList::refuseLoop(*NewEntry, this, target))
            return false;
        // setParentEntry runs while NewEntry still refers to its former directory, so that
        // directory is the one marked changed. The reference to the new directory follows.
        NewEntry->setParentEntry(GUID());
        NewEntry->SetParentDirectory(ParentDirectory());
        if (m_entryType == AVSubTree) {
            if (!m_subEntries)
                m_subEntries = std::make_shared<CArvoDirEntryList>();
            return m_subEntries->AddEntry(NewEntry);
        }
        if (!m_subDirectory)
            m_subDirectory = CArvoDirectory::create();
        // The entry goes into the linked directory's list, yet its parent reference is this link's
        // GUID and its parent directory is the one holding the link. moveInList relies on that
        // pairing to find it again.
        return m_subDirectory->SubEntries()->AddEntry(NewEntry);
    }
    }
    return false;
}

bool CArvoDirEntry::AddSubDirectory(const std::shared_ptr<CArvoDirectory>& NewDir)
{
    if (m_entryType != AVDirectory) {
        CAVComUtils::setAVControlsLastError(
            QStringLiteral("You have attempted to attach a sub-directory to a node of type ") + kindName(m_entryType));
        return false;
    }
    // The check needs both a parent directory and a file name; without either the directory is
    // attached unchecked. A null NewDir is accepted and detaches the present one.
    const auto dir = ParentDirectory();
    const QString file = NewDir ? NewDir->Filename() : QString();
    if (dir && !file.isEmpty()) {
        // Paths are compared as paths, not as patterns ("#" or "[" are ordinary characters in a
        // file name), and the tree's own file counts too.
        bool clash = samePath(dir->Filename(), file);
        // The GUID pattern "*" selects the entries, through groups at any depth but not into
        // linked directories.
        const auto all = dir->Search(QString(), QString(), QStringLiteral("*"), QString(), -1, true, false);
        for (const auto& e : all->entries())
            clash = clash || samePath(e->Location(), file);
        // Thrown before the assignment, so the link keeps the directory it had.
        if (clash)
            throw RaisedError(errCyclicDirectoryLink, QStringLiteral("CArvoDirEntry.AddSubDirectory"),
                              QStringLiteral("You have tried to link to a directory that is already included in this tree."));
    }
    m_subDirectory = NewDir;
    return true;
}

// A group's list calls this through notifyOwner, which is how adding, removing or moving an entry
// inside the group reaches the directory's changed flag.
void CArvoDirEntry::DataChanged(bool)
{
    markParentChanged();
}

// Done in two steps so that depth costs no call stack: copyShell makes this entry's copy with
// empty lists, then fillCopies works through those lists and the ones found below them.
std::shared_ptr<CArvoDirEntry> CArvoDirEntry::Copy() const
{
    std::vector<CArvoDirEntryList::PendingCopy> pending;
    auto c = copyShell(pending);
    CArvoDirEntryList::fillCopies(pending);
    return c;
}

std::shared_ptr<CArvoDirEntry> CArvoDirEntry::copyShell(std::vector<CArvoDirEntryList::PendingCopy>& pending) const
{
    auto c = std::make_shared<CArvoDirEntry>();
    // Must come first, because it rebuilds the children; the lines below replace what it made. The
    // other fields are assigned directly, without the setters.
    c->setEntryType(m_entryType);
    c->m_guid = m_guid;
    c->m_location = m_location;
    c->m_name = m_name;
    c->m_parentEntry = m_parentEntry;
    // Replaces the empty directory that setEntryType made for a link. A link that has no directory
    // therefore gets an empty one in its copy.
    if (m_subDirectory)
        c->m_subDirectory = m_subDirectory->directoryShell(pending);
    if (m_subEntries) {
        if (c->m_subEntries && c->m_subEntries->owner() == c.get())
            c->m_subEntries->setOwner(nullptr);
        c->m_subEntries = std::make_shared<CArvoDirEntryList>();
        if (m_entryType == AVSubTree)
            c->m_subEntries->setOwner(c.get());
        // The source is a raw pointer, so this entry's list must stay alive and unchanged until
        // fillCopies has run.
        pending.push_back({m_subEntries.get(), c->m_subEntries});
    }
    return c;
}

void CArvoDirEntry::setEditWindowHandler(EditWindowHandler handler)
{
    QMutexLocker lock(&handlerMutex());
    handlerSlot() = std::move(handler);
}

bool CArvoDirEntry::ShowEditWindow(bool bNewEntry)
{
    // The handler is copied under the lock and called outside it. A modal dialog can stay open for
    // long, and a handler that called setEditWindowHandler while the lock was held would deadlock,
    // as the mutex is not recursive.
    EditWindowHandler handler;
    {
        QMutexLocker lock(&handlerMutex());
        handler = handlerSlot();
    }
    if (!handler)
        return false;
    // The dialog edits a copy, so cancelling leaves this entry untouched.
    const auto copy = Copy();
    const QString caption = bNewEntry ? QStringLiteral("New Logger Entry") : QStringLiteral("Edit Logger Entry");
    if (!handler(copy, caption))
        return false;
    // Only these three values come back; a kind or children changed in the copy are dropped. The
    // setters mark the parent directory changed even when the values are the same.
    setLocation(copy->Location());
    setName(copy->Name());
    setGUID(copy->GUID());
    return true;
}

void CArvoDirEntry::moveInList(bool up)
{
    // The list that holds this entry: the directory's own, a group's at any depth, or a link's.
    std::shared_ptr<CArvoDirEntryList> list;
    if (auto dir = ParentDirectory()) {
        std::vector<std::shared_ptr<CArvoDirEntryList>> pending{dir->SubEntries()};
        // Lists already looked at are skipped, so directories linked in a circle still end the
        // search.
        QSet<const CArvoDirEntryList*> seen;
        while (!list && !pending.empty()) {
            const auto candidate = std::move(pending.back());
            pending.pop_back();
            if (!candidate || seen.contains(candidate.get()))
                continue;
            seen.insert(candidate.get());
            // Compared by object, not by GUID, so another entry with an equal GUID elsewhere in
            // the tree is not mistaken for this one.
            if (candidate->containsEntry(this)) {
                list = candidate;
                break;
            }
            // Groups are all searched, but a link's directory only when this entry names that link
            // as its parent, which is what AddSubEntry records.
            for (const auto& e : candidate->entries()) {
                if (e->EntryType() == AVSubTree)
                    pending.push_back(e->SubEntries());
                else if (e->EntryType() == AVDirectory && e->SubDirectory()
                         && CArvoDirEntryList::sameIdentifier(e->GUID(), m_parentEntry))
                    pending.push_back(e->SubDirectory()->SubEntries());
            }
        }
    }
    // Reached when there is no parent directory or no searched list holds the entry. An entry
    // already at the end of its list is no error; the move then does nothing.
    if (!list)
        throw RaisedError(91, QString::fromLatin1(up ? "CArvoDirEntry.MoveUp" : "CArvoDirEntry.MoveDown"),
                          QStringLiteral("Object variable or With block variable not set"));
    if (up)
        list->MoveItemUp(GUID());
    else
        list->MoveItemDown(GUID());
}

void CArvoDirEntry::MoveUp()
{
    moveInList(true);
}

void CArvoDirEntry::MoveDown()
{
    moveInList(false);
}

QString CArvoDirEntry::settingsFileOf(const QString& folder)
{
    QString base = folder;
    // "/logs/a//" becomes "/logs/a", giving "/logs/a/Arvo.ini". The last character is kept, so a
    // lone "/" is not emptied.
    while (base.size() > 1 && (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\'))))
        base.chop(1);
    // An empty folder would give "/Arvo.ini" at the root, so callers test the folder for emptiness
    // themselves.
    return platform::findPathNoCase(base + QStringLiteral("/Arvo.ini"));
}

void CArvoDirEntry::ReadLogName()
{
    const QString ini = settingsFileOf(m_location);
    // The name is assigned directly, so reading it does not mark the directory changed.
    if (!m_location.isEmpty() && FileSystem::FileExists(ini))
        m_name = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("Name"), QStringLiteral("Unknown"), ini);
    else
        m_name = QStringLiteral("Not a valid log folder");
}

// Touches no entry, so it can run on another thread; TakeLogFolderFacts applies the result later.
CArvoDirEntry::LogFolderFacts CArvoDirEntry::ReadLogFolder(const QString& folder)
{
    LogFolderFacts facts;
    const QString ini = settingsFileOf(folder);
    facts.isLog = !folder.isEmpty() && FileSystem::FileExists(ini);
    if (!facts.isLog)
        return facts;
    // The two reads differ only in their default: for a log without a name, name is "Unknown" and
    // storedName is empty, which lets a caller tell a missing name from one stored as "Unknown".
    facts.name = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("Name"), QStringLiteral("Unknown"), ini);
    facts.storedName = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("Name"), QString(), ini);
    facts.guid = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("GUID"), QString(), ini);
    return facts;
}

// Assigns directly, so the directory is not marked changed. A new GUID at once becomes the key
// under which the list finds this entry.
void CArvoDirEntry::TakeLogFolderFacts(const LogFolderFacts& facts)
{
    if (facts.isLog && !facts.guid.isEmpty())
        m_guid = facts.guid;
    m_name = facts.isLog ? facts.name : QStringLiteral("Not a valid log folder");
}

void CArvoDirEntry::ReadLogGUID()
{
    const QString ini = settingsFileOf(m_location);
    // Unlike ReadLogName, which replaces the name with a notice, a folder without a settings file
    // leaves the GUID alone.
    if (m_location.isEmpty() || !FileSystem::FileExists(ini))
        return;
    // A settings file without an identifier leaves the entry's own: an entry without one is
    // skipped when the directory file is read back, so the log would drop out of the directory.
    const QString guid = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("GUID"), QString(), ini);
    if (!guid.isEmpty())
        m_guid = guid;
}
