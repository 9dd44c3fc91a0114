// One entry of a log directory: a log folder, a link to another directory file, or a group.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/iarvodirlistparent.h"
#include "shared/logtypes/logtypesenums.h"

class CArvoDirEntryList;
class CArvoDirectory;

// Entries are held by std::shared_ptr. The parent directory is a weak back reference.
class CArvoDirEntry : public IArvoDirListParent, public std::enable_shared_from_this<CArvoDirEntry> {
public:
    CArvoDirEntry();   // a fresh GUID, kind AVLog
    ~CArvoDirEntry() override;
    CArvoDirEntry(const CArvoDirEntry&) = delete;
    CArvoDirEntry& operator=(const CArvoDirEntry&) = delete;

    // A group's children / a link's directory; nullptr for other kinds.
    virtual std::shared_ptr<CArvoDirEntryList> SubEntries() const { return m_subEntries; }
    virtual void setSubEntries(const std::shared_ptr<CArvoDirEntryList>& list) { m_subEntries = list; }
    virtual std::shared_ptr<CArvoDirectory> SubDirectory() const { return m_subDirectory; }
    virtual void setSubDirectory(const std::shared_ptr<CArvoDirectory>& dir) { m_subDirectory = dir; }

    // Text setters mark the parent directory changed.
    virtual QString Name() const { return m_name; }
    virtual void setName(const QString& v);
    virtual QString Location() const { return m_location; }
    virtual void setLocation(const QString& v);
    virtual QString GUID() const { return m_guid; }
    virtual void setGUID(const QString& v);
    virtual QString ParentEntry() const { return m_parentEntry; }
    virtual void setParentEntry(const QString& v);
    // Rebuilds the children for the kind (does not mark the directory changed).
    virtual AVDirType EntryType() const { return m_entryType; }
    virtual void setEntryType(AVDirType v);

    // False, with the last-error text, on a log entry and when NewEntry is this entry or holds it
    // (the entry would end up under itself).
    bool AddSubEntry(const std::shared_ptr<CArvoDirEntry>& NewEntry) override;
    // Throws RaisedError errCyclicDirectoryLink when NewDir's file is already in the tree.
    bool AddSubDirectory(const std::shared_ptr<CArvoDirectory>& NewDir) override;
    // Marks the parent directory changed whatever bChanged says.
    void DataChanged(bool bChanged) override;

    virtual std::shared_ptr<CArvoDirectory> ParentDirectory() const { return m_parentDirectory.lock(); }
    // Same kind, GUID, location, name and parent reference, with copies of the children; no parent directory.
    virtual std::shared_ptr<CArvoDirEntry> Copy() const;
    // Library internal: the copy with its child lists still empty, each listed in `pending` to be
    // filled by CArvoDirEntryList::fillCopies (in the order they are to be filled).
    virtual std::shared_ptr<CArvoDirEntry> copyShell(std::vector<CArvoDirEntryList::PendingCopy>& pending) const;
    // Opens the entry editor (see setEditWindowHandler) on a copy; true when it was confirmed.
    virtual bool ShowEditWindow(bool bNewEntry);
    // Moves the entry one place within its list; throws RaisedError 91 when the list cannot be found.
    virtual void MoveUp();
    virtual void MoveDown();
    // Name / GUID from [General] of the log folder's settings file (a file without a GUID keeps
    // the entry's own). A list holding the entry finds it under the new GUID.
    virtual void ReadLogName();
    virtual void ReadLogGUID();
    // What a log folder's settings file says, read on a worker (the folder may lie on a share that
    // does not answer) and taken by the entry on the event loop.
    struct LogFolderFacts {
        bool isLog = false;    // the folder holds a settings file
        QString name;          // its log's name ("Unknown" without one)
        QString storedName;    // the name as stored ("" without one)
        QString guid;          // its log's GUID ("" without one)
    };
    static LogFolderFacts ReadLogFolder(const QString& folder);
    // As ReadLogGUID and ReadLogName, from facts read of the entry's folder.
    void TakeLogFolderFacts(const LogFolderFacts& facts);

    // Library internal: set / clear the parent-directory back reference.
    void SetParentDirectory(const std::shared_ptr<CArvoDirectory>& dir) { m_parentDirectory = dir; }
    void clearParentDirectory() { m_parentDirectory.reset(); }

    // The modal entry dialog lives with the tree control; it installs itself here. It gets a copy
    // of the entry and the caption, and returns true when the user confirmed a valid entry.
    using EditWindowHandler = std::function<bool(const std::shared_ptr<CArvoDirEntry>& entry, const QString& caption)>;
    static void setEditWindowHandler(EditWindowHandler handler);

    // A new identifier that fits the directory file's 34-character GUID field.
    static QString newGuid();

    // The log settings file of a log folder (found without regard to case; "Arvo.ini" when missing).
    static QString settingsFileOf(const QString& folder);

protected:
    void markParentChanged();
    void moveInList(bool up);

    QString m_name;
    QString m_location;
    QString m_guid;
    QString m_parentEntry;
    AVDirType m_entryType = AVLog;
    std::shared_ptr<CArvoDirEntryList> m_subEntries;
    std::shared_ptr<CArvoDirectory> m_subDirectory;
    std::weak_ptr<CArvoDirectory> m_parentDirectory;
};
