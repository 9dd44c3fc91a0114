// Keyed, ordered entry list with owner notification.
#include "shared/logtypes/carvodirentrylist.h"

#include <QSet>

#include <vector>

#include "platform/errors/raisederror.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/cavcomutils.h"
#include "shared/logtypes/iarvodirlistparent.h"

namespace {

const QString kDuplicateKey = QStringLiteral("This key is already associated with an element of this collection");
const QString kNoSuchKey = QStringLiteral("Invalid procedure call or argument");
const QString kNoObject = QStringLiteral("Object variable or With block variable not set");
const QString kOwnsItself = QStringLiteral("You have attempted to add an entry to itself or to one of its own sub-entries");

}  // namespace

bool CArvoDirEntryList::sameIdentifier(const QString& a, const QString& b)
{
    // Two texts that differ only from the 35th character on are equal: "{" plus 36 characters plus
    // "}" matches its own first 34 characters. Views avoid copying either text.
    return QStringView(a).left(kIdentifierChars).compare(QStringView(b).left(kIdentifierChars), Qt::CaseInsensitive)
           == 0;
}

// For hashed or sorted containers, which cannot use a pairwise comparison; cut first and then
// folded.
QString CArvoDirEntryList::identifierKey(const QString& id)
{
    return id.left(kIdentifierChars).toCaseFolded();
}

CArvoDirEntryList::~CArvoDirEntryList()
{
    // A deep tree of groups would otherwise be torn down by one nested destructor call per level.
    // Lists that only this one holds are emptied here, one level after another.
    std::vector<std::shared_ptr<CArvoDirEntry>> pending;
    pending.reserve(size_t(m_items.size()));
    // Each entry is moved out, so the vector becomes the holder and the use counts tested below
    // are not raised by this list.
    for (Item_& item : m_items)
        pending.push_back(std::move(item.entry));
    m_items.clear();
    while (!pending.empty()) {
        std::shared_ptr<CArvoDirEntry> entry = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means the entry dies at the end of this pass. A higher count means someone
        // still uses it, and its children must stay in place.
        if (entry.use_count() == 1) {
            const auto children = entry->SubEntries();
            // Held here and by the entry only: nobody else can reach these children through it.
            if (children && children.use_count() == 2 && children.get() != this) {
                // The children move up into the vector before their parent dies, so its list is
                // destroyed empty. With groups A > B > C, A is popped and B moved out, A dies,
                // then B is popped and C moved out.
                for (Item_& item : children->m_items)
                    pending.push_back(std::move(item.entry));
                children->m_items.clear();
            }
        }
    }
}

// Scans and reads each GUID as it is now, so no index has to follow GUID changes. The cost is
// linear, and the first match wins.
qsizetype CArvoDirEntryList::indexOfKey(const QString& key) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (sameIdentifier(m_items.at(i).entry->GUID(), key))
            return i;
    return -1;
}

// Lists without an owner, such as the results of Copy, change silently.
void CArvoDirEntryList::notifyOwner()
{
    if (m_owner)
        m_owner->DataChanged(true);
}

std::shared_ptr<CArvoDirEntry> CArvoDirEntryList::Item(const QString& key) const
{
    const qsizetype i = indexOfKey(key);
    return i < 0 ? nullptr : m_items.at(i).entry;
}

std::shared_ptr<CArvoDirEntry> CArvoDirEntryList::Item(qint32 position) const
{
    // Position 1 is index 0; 0 and Count() + 1 both give nullptr.
    if (position < 1 || position > m_items.size())
        return nullptr;
    return m_items.at(position - 1).entry;
}

bool CArvoDirEntryList::AddEntry(const std::shared_ptr<CArvoDirEntry>& NewEntry)
{
    if (!NewEntry) {
        CAVComUtils::setAVControlsLastError(kNoObject);
        return false;
    }
    // No holder is passed, because only the list is known here; finding this list below NewEntry
    // is enough to prove a loop.
    if (refuseLoop(*NewEntry, nullptr, this))
        return false;
    QString key;
    try {
        // A directory standing in as an entry refuses a new identifier.
        if (NewEntry->GUID().isEmpty())
            NewEntry->setGUID(CArvoDirEntry::newGuid());
        key = NewEntry->GUID();
    } catch (const RaisedError& e) {
        CAVComUtils::setAVControlsLastError(e.Description);
        return false;
    }
    // Compared over the first 34 characters, so a full GUID is refused when its stored, shortened
    // form is already here.
    if (indexOfKey(key) >= 0) {
        CAVComUtils::setAVControlsLastError(kDuplicateKey);
        return false;
    }
    m_items.append({NewEntry});
    notifyOwner();
    return true;
}

bool CArvoDirEntryList::RemoveEntry(const QString& key)
{
    const qsizetype i = indexOfKey(key);
    if (i < 0) {
        CAVComUtils::setAVControlsLastError(kNoSuchKey);
        return false;
    }
    // Only the list changes: the removed entry keeps its parent reference and parent directory,
    // and lives on if someone else holds it.
    m_items.removeAt(i);
    notifyOwner();
    return true;
}

bool CArvoDirEntryList::RemoveEntry(qint32 position)
{
    if (position < 1 || position > m_items.size()) {
        CAVComUtils::setAVControlsLastError(kNoSuchKey);
        return false;
    }
    m_items.removeAt(position - 1);
    notifyOwner();
    return true;
}

std::shared_ptr<CArvoDirEntryList> CArvoDirEntryList::Copy() const
{
    auto copy = std::make_shared<CArvoDirEntryList>();
    fillCopies({{this, copy}});
    return copy;
}

void CArvoDirEntryList::fillCopies(const std::vector<PendingCopy>& pending)
{
    // An explicit stack instead of recursion: a tree tens of thousands of levels deep is copied
    // as easily as a flat one. `onPath` holds the lists being filled above the current one.
    struct Job {
        PendingCopy copy;
        // Index of the next source entry to copy, so a list interrupted by its children resumes
        // where it stopped.
        qsizetype next = 0;
        bool started = false;
    };
    std::vector<Job> stack;
    // Pushed in reverse, so the first list given is on top and is filled first.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        stack.push_back({*it});
    QSet<const CArvoDirEntryList*> onPath;
    std::vector<PendingCopy> children;
    while (!stack.empty()) {
        // An index rather than a reference, as the push_back calls below may reallocate the stack.
        const std::size_t top = stack.size() - 1;
        if (!stack[top].started) {
            stack[top].started = true;
            // A list on the path is being copied further up, and copying it again would never end.
            // This early exit must not remove it from onPath, since the outer job still needs it
            // there.
            if (!stack[top].copy.source || onPath.contains(stack[top].copy.source)) {
                stack.pop_back();   // copied empty
                continue;
            }
            onPath.insert(stack[top].copy.source);
        }
        const CArvoDirEntryList* source = stack[top].copy.source;
        if (stack[top].next >= source->m_items.size()) {
            // Taken off once finished, so a list reached twice side by side, not inside itself, is
            // copied in full both times.
            onPath.remove(source);
            stack.pop_back();
            continue;
        }
        // The index advances before any children are pushed. For a list [B, C] where group B holds
        // x, the order is B, then x, then C.
        const CArvoDirEntry& entry = *source->m_items[stack[top].next++].entry;
        children.clear();
        auto copied = entry.copyShell(children);
        // Appended while its own lists are still empty; they are filled in place later through the
        // targets in children.
        stack[top].copy.target->m_items.append({std::move(copied)});
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it});
    }
}

void CArvoDirEntryList::Merge(const CArvoDirEntryList* oWith)
{
    // Merging a list with itself is skipped, as every entry would be a duplicate. Merged entries
    // are shared by both lists, so an edit shows in both.
    if (oWith && oWith != this) {
        const auto items = oWith->entries();
        for (const auto& entry : items)
            AddEntry(entry);
    }
    // Runs even when nothing was added or oWith is null, so the owner is told of a change in every
    // case.
    notifyOwner();
}

void CArvoDirEntryList::Clear()
{
    // Emptied through a list of its own, so a deep tree is torn down level by level.
    CArvoDirEntryList dropped;
    // Swapped out before the notice, so the owner already sees an empty list; the old entries are
    // released when dropped goes out of scope.
    dropped.m_items.swap(m_items);
    notifyOwner();
}

void CArvoDirEntryList::moveItem(const QString& key, int step)
{
    const qsizetype p = indexOfKey(key);
    const qsizetype to = p + step;
    // p needs its own test: an unknown key gives p = -1, and with step 1 that makes to = 0, which
    // looks valid. A move past either end returns without a notice.
    if (p < 0 || to < 0 || to >= m_items.size())
        return;
    m_items.move(p, to);
    notifyOwner();
}

void CArvoDirEntryList::MoveItemDown(const QString& key)
{
    moveItem(key, 1);
}

void CArvoDirEntryList::MoveItemUp(const QString& key)
{
    moveItem(key, -1);
}

// Returns a separate list, so callers such as Merge can walk it while the original changes, and
// the entries stay alive meanwhile.
QList<std::shared_ptr<CArvoDirEntry>> CArvoDirEntryList::entries() const
{
    QList<std::shared_ptr<CArvoDirEntry>> out;
    out.reserve(m_items.size());
    for (const Item_& item : m_items)
        out.append(item.entry);
    return out;
}

// Tests for the very object; a copy with the same GUID does not count.
bool CArvoDirEntryList::containsEntry(const CArvoDirEntry* entry) const
{
    for (const Item_& item : m_items)
        if (item.entry.get() == entry)
            return true;
    return false;
}

bool CArvoDirEntryList::refuseLoop(const CArvoDirEntry& NewEntry, const CArvoDirEntry* holder,
                                   const CArvoDirEntryList* list)
{
    const auto refuse = [] {
        CAVComUtils::setAVControlsLastError(kOwnsItself);
        return true;
    };
    // Walk everything NewEntry owns. Each list is looked at once, so a loop made by other means
    // (a list handed to setSubEntries) still ends the walk.
    QList<const CArvoDirEntry*> pending{&NewEntry};
    QSet<const CArvoDirEntryList*> seen;
    while (!pending.isEmpty()) {
        const CArvoDirEntry* entry = pending.takeLast();
        // NewEntry is the first one taken, so placing it under itself is caught here in the first
        // pass.
        if (entry == holder)
            return refuse();
        const auto linked = entry->SubDirectory();
        // Follows both a group's children and a linked directory's list. If group A holds group B,
        // adding A to B's list first visits A's list, then B, whose list equals the target, and is
        // refused.
        for (const auto& held : {entry->SubEntries(), linked ? linked->SubEntries() : nullptr}) {
            if (!held || seen.contains(held.get()))
                continue;
            if (held.get() == list)
                return refuse();
            seen.insert(held.get());
            for (const Item_& item : held->m_items)
                pending.append(item.entry.get());
        }
    }
    return false;
}
