// Ordered list of directory entries keyed by their GUID texts (compared without case). The key
// is always the entry's GUID as it is now: an entry whose GUID changes while it is in the list
// is found, moved and removed under the new one.
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <vector>

class CArvoDirEntry;
class IArvoDirListParent;

class CArvoDirEntryList {
public:
    CArvoDirEntryList() = default;
    ~CArvoDirEntryList();
    CArvoDirEntryList(const CArvoDirEntryList&) = delete;
    CArvoDirEntryList& operator=(const CArvoDirEntryList&) = delete;

    // The entry with that GUID, or at that 1-based position; nullptr when there is none.
    std::shared_ptr<CArvoDirEntry> Item(const QString& key) const;
    std::shared_ptr<CArvoDirEntry> Item(qint32 position) const;

    // Appends under the entry's GUID (a fresh one when it is empty). False, with the reason as the
    // last-error text, for no entry, a GUID already in the list, or an entry that holds this list
    // (directly or further down), which would make the list its own owner.
    bool AddEntry(const std::shared_ptr<CArvoDirEntry>& NewEntry);
    bool RemoveEntry(const QString& key);
    bool RemoveEntry(qint32 position);

    // A new owner-less list holding a copy of each entry, in order.
    std::shared_ptr<CArvoDirEntryList> Copy() const;
    // Appends the entries of oWith themselves, skipping those AddEntry refuses.
    void Merge(const CArvoDirEntryList* oWith);
    qint32 Count() const { return qint32(m_items.size()); }
    void Clear();
    void MoveItemDown(const QString& key);
    void MoveItemUp(const QString& key);

    // The entries in order (the enumerator).
    QList<std::shared_ptr<CArvoDirEntry>> entries() const;
    bool containsEntry(const CArvoDirEntry* entry) const;

    // Directory identifiers are one identifier when they agree, without regard to case, over the
    // characters the directory file's GUID field holds: a log's 38-character GUID and the 34
    // characters stored for it. Every place that matches entries by identifier uses this.
    static constexpr int kIdentifierChars = 34;
    static bool sameIdentifier(const QString& a, const QString& b);
    static QString identifierKey(const QString& id);   // equal keys <=> sameIdentifier

    // Library internal (the loader): appends without checks or change notice; the caller has
    // made sure the identifier is new to the list and that no loop of owners results.
    void appendLoaded(const std::shared_ptr<CArvoDirEntry>& entry) { m_items.append({entry}); }

    // Library internal: copying a tree without recursion. A copied entry is made at once with
    // empty child lists; each list still to be filled from its source is a PendingCopy.
    // fillCopies fills them, depth first, in the order given, and the lists their entries bring.
    // A list met again inside its own copy (a group placed inside itself, a directory linked back
    // into its own tree) is copied empty.
    struct PendingCopy {
        const CArvoDirEntryList* source = nullptr;
        std::shared_ptr<CArvoDirEntryList> target;
    };
    static void fillCopies(const std::vector<PendingCopy>& pending);

    // Library internal: the owner is not kept alive; it clears itself before it goes away.
    IArvoDirListParent* owner() const { return m_owner; }
    void setOwner(IArvoDirListParent* owner) { m_owner = owner; }

    // Library internal. True, with the last-error text set, when placing NewEntry under holder or
    // into list would close a loop of owners: when holder is NewEntry itself, or holder or list
    // lies under NewEntry (among a group's children or in a link's directory, at any depth).
    // Either may be nullptr.
    static bool refuseLoop(const CArvoDirEntry& NewEntry, const CArvoDirEntry* holder, const CArvoDirEntryList* list);

private:
    struct Item_ {
        std::shared_ptr<CArvoDirEntry> entry;
    };
    qsizetype indexOfKey(const QString& key) const;
    void moveItem(const QString& key, int step);
    void notifyOwner();

    QList<Item_> m_items;
    IArvoDirListParent* m_owner = nullptr;
};
