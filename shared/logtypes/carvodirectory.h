// A log directory: the root of a tree of entries, kept in a file of 430-byte records.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "shared/logtypes/carvodirentry.h"

// Held by std::shared_ptr (create() or std::make_shared) so entries can refer back to it.
// Seen as an entry it is the tree's root: "Directory", its file as location, kind AVDirectory;
// every entry setter throws RaisedError &H80040000 "Not Implemented".
class CArvoDirectory : public CArvoDirEntry {
public:
    static constexpr int kRecordSize = 430;

    CArvoDirectory();
    ~CArvoDirectory() override;
    static std::shared_ptr<CArvoDirectory> create() { return std::make_shared<CArvoDirectory>(); }

    // For a directory reached through a link: the GUID of the link entry (set by the loader).
    QString LinkParentEntry() const { return m_linkParentEntry; }
    void setLinkParentEntry(const QString& v) { m_linkParentEntry = v; }
    bool CanEdit() const { return m_canEdit; }
    // True when the last Load read the whole file and it is a directory file (or was empty).
    bool LoadedWhole() const { return m_loadedWhole; }
    QString Filename() const { return m_filename; }
    bool DataChanged() const { return m_dataChanged; }
    void DataChanged(bool bChanged) override { m_dataChanged = bChanged; }

    // Reads Filename (created when missing), following links into other directory files.
    // False when the file cannot be read or is damaged; entries read before the damage are kept.
    bool Load(const QString& Filename);
    // Writes the directory to Filename (default: the file last loaded or saved) through a temporary
    // file that replaces the old file in one step. False with the last-error text on failure.
    bool Save(const QString& Filename = QString());
    // Entries matching ANY given criterion (wildcard patterns ? * # [..] [!..], letter case kept);
    // EntryType -1 is no criterion. A new owner-less list of the entries themselves.
    std::shared_ptr<CArvoDirEntryList> Search(const QString& LogName = QString(), const QString& Location = QString(),
                                              const QString& GUID = QString(), const QString& ParentRef = QString(),
                                              qint32 EntryType = -1, bool RecurseSubEntries = false,
                                              bool RecurseSubDirectories = false) const;
    std::shared_ptr<CArvoDirectory> CopyDirectory() const;
    // A copy to save on another thread while this tree stays with the window: every directory in
    // it, linked ones too, keeps its file, identifier and state, so Save writes what this one would.
    std::shared_ptr<CArvoDirectory> CopyForSave() const;
    // Takes the files and state a save of CopyForSave() left, once it succeeded (the tree unchanged
    // since the copy).
    void TakeSaved(const CArvoDirectory& saved);

    // The entry interface.
    std::shared_ptr<CArvoDirEntryList> SubEntries() const override { return m_subEntries; }
    void setSubEntries(const std::shared_ptr<CArvoDirEntryList>& list) override;
    std::shared_ptr<CArvoDirectory> SubDirectory() const override;
    void setSubDirectory(const std::shared_ptr<CArvoDirectory>& dir) override;
    QString Name() const override { return QStringLiteral("Directory"); }
    void setName(const QString& v) override;
    QString Location() const override { return m_filename; }
    void setLocation(const QString& v) override;
    QString GUID() const override { return m_identifier; }
    void setGUID(const QString& v) override;
    QString ParentEntry() const override { return QString(); }
    void setParentEntry(const QString& v) override;
    AVDirType EntryType() const override { return AVDirectory; }
    void setEntryType(AVDirType v) override;
    bool AddSubEntry(const std::shared_ptr<CArvoDirEntry>& NewEntry) override;
    bool AddSubDirectory(const std::shared_ptr<CArvoDirectory>& NewDir) override;
    std::shared_ptr<CArvoDirectory> ParentDirectory() const override;
    std::shared_ptr<CArvoDirEntry> Copy() const override { return CopyDirectory(); }
    std::shared_ptr<CArvoDirEntry> copyShell(std::vector<CArvoDirEntryList::PendingCopy>& pending) const override
    {
        return directoryShell(pending);
    }
    // Library internal: the directory's copy with its list still to be filled (see copyShell).
    std::shared_ptr<CArvoDirectory> directoryShell(std::vector<CArvoDirEntryList::PendingCopy>& pending) const;
    bool ShowEditWindow(bool) override { return false; }
    void MoveUp() override {}
    void MoveDown() override {}
    void ReadLogName() override {}
    void ReadLogGUID() override {}

    // Library internal.
    void setCanEdit(bool v) { m_canEdit = v; }
    void markChanged() { m_dataChanged = true; }

    // Wildcard match: ? one character, * any run, # one digit, [list] / [!list] one character
    // in / not in the list (ranges a-z allowed). Case-sensitive.
    static bool likeMatch(const QString& text, const QString& pattern);

    // Byte layout of one record (texts in the ANSI code page, padded with blanks).
    struct Record {
        QString Name;
        QString Location;
        qint32 EntryType = 0;
        QString ParentEntry;
        QString GUID;
    };
    static QByteArray encodeRecord(const Record& r);
    static Record decodeRecord(const QByteArray& bytes);   // texts untrimmed
    static QByteArray encodeHeaderRecord(const QString& identifier, const QString& location);

private:
    bool loadFile(const QString& path, bool userChosen, QStringList& loading);
    bool loadRefused(const QString& path, bool userChosen, const QString& why);
    void probeWritable(const QString& path, bool existed, bool userChosen);
    void attachLoaded(const std::vector<std::shared_ptr<CArvoDirEntry>>& entries, const std::vector<qsizetype>& holder,
                      QStringList& loading);
    bool saveFile(const QString& fileName, QStringList& saving);
    void takeStateOf(const CArvoDirectory& other);
    void appendRecords(QByteArray& out, QStringList& saving) const;

    QString m_linkParentEntry;
    bool m_canEdit = true;
    QString m_filename;
    bool m_dataChanged = false;
    bool m_loadedWhole = false;   // the last load read a whole directory file: Save may write it back
    QString m_identifier;
};
