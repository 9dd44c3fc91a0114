// Log directory entries, entry lists and the directory file of 430-byte records.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/profile/inifile.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavclasses.h"
#include "shared/logtypes/cavcomutils.h"
#include "testsupport/testsandbox.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- hand-built directory file records ------------------------------------------------------

QByteArray field(const QByteArray& text, int width)
{
    // Text longer than the field is cut and shorter text is filled with blanks, so the result has
    // exactly the given width.
    QByteArray b = text.left(width);
    b.append(QByteArray(width - b.size(), ' '));
    return b;
}

// Builds one 430-byte record: name at 0 (100 bytes), location at 100 (256), kind at 356 (4),
// parent reference at 360 (36) and identifier at 396 (34). The kinds used are 0 for a log, 1 for a
// link and 2 for a group.
QByteArray record(const QByteArray& name, const QByteArray& location, qint32 type, const QByteArray& parent,
                  const QByteArray& guid)
{
    QByteArray r;
    r += field(name, 100);
    r += field(location, 256);
    // The kind is written byte by byte, lowest first, so the result does not depend on the byte
    // order of the machine.
    for (int i = 0; i < 4; ++i)
        r += char((quint32(type) >> (8 * i)) & 0xFF);
    r += field(parent, 36);
    r += field(guid, 34);
    return r;
}

// Record 1 describes the directory itself. Its name and parent fields are zeros and not blanks,
// its location names a temporary file, its kind is 1 and its identifier is that of the directory.
// Entries start with record 2.
QByteArray headerRecord(const QByteArray& guid)
{
    QByteArray r(100, '\0');
    r += field("/tmp/old.tmp", 256);
    r += QByteArray::fromHex("01000000");
    r += QByteArray(36, '\0');
    r += field(guid, 34);
    return r;
}

// ASSERT in a helper leaves only the helper. The calling test goes on after a failed write, with
// the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// An unreadable file also gives an empty array, so a comparison with non-empty bytes fails for a
// missing file too.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Makes a file unwritable even for a user who may write any file; undone when it goes away.
class ImmutableFile {
public:
    // Needs a file that exists and a file system and user that allow the flag. Ask isSet
    // afterwards, since a failure is not raised.
    explicit ImmutableFile(const QString& path)
        : m_path(path)
    {
        m_set = setFlag(true);
    }
    // The flag has to be cleared again, or the file could not be deleted with its folder. If it
    // was never set there is nothing to undo.
    ~ImmutableFile()
    {
        if (m_set)
            setFlag(false);
    }
    // A copy would clear the flag in its own destructor while the original still relies on it.
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool isSet() const { return m_set; }

private:
    // Reads the current flags first and changes one bit, so that other flags of the file survive.
    // Returns false when the open or either ioctl fails, for instance for lack of privilege.
    bool setFlag(bool on) const
    {
        // Reading access is enough for the ioctl calls, which also lets the destructor open the
        // file again while it is immutable. O_NONBLOCK keeps the open from waiting if the path is
        // a pipe.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QString m_path;
    bool m_set = false;
};

// Each test works in its own new folder, so tests may list the whole folder to look for files left
// behind.
class DirFixture : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    QString m_folder = testsupport::makeTempFolder(QStringLiteral("dir"));
};

std::shared_ptr<CArvoDirEntry> makeEntry(AVDirType type, const QString& name, const QString& location = QString())
{
    auto e = std::make_shared<CArvoDirEntry>();
    // The kind comes first because setting it rebuilds the children; a group has an empty list and
    // a link an empty directory as soon as this returns.
    e->setEntryType(type);
    e->setName(name);
    e->setLocation(location);
    return e;
}

// Names in list order; the tests compare this to check content and order in one step.
QStringList names(const CArvoDirEntryList& list)
{
    QStringList out;
    for (const auto& e : list.entries())
        out << e->Name();
    return out;
}

// Counts change notices of a list.
class CountingOwner : public IArvoDirListParent {
public:
    bool AddSubEntry(const std::shared_ptr<CArvoDirEntry>&) override { return false; }
    bool AddSubDirectory(const std::shared_ptr<CArvoDirectory>&) override { return false; }
    // Counts notices whatever the flag says. The owner refuses both kinds of adding, since the
    // list tests put entries into the list directly.
    void DataChanged(bool) override { ++notices; }
    int notices = 0;
};

// ---- entries --------------------------------------------------------------------------------

TEST(CArvoDirEntry, NewEntryHasAnIdentifierThatFitsTheFile)
{
    CArvoDirEntry a, b;
    EXPECT_EQ(a.EntryType(), AVLog);
    EXPECT_FALSE(a.GUID().isEmpty());
    // The identifier field in the file is 34 characters wide. A longer new identifier would be cut
    // on saving and come back different.
    EXPECT_LE(a.GUID().size(), 34);
    EXPECT_NE(a.GUID(), b.GUID());
    EXPECT_FALSE(a.SubEntries());
    EXPECT_FALSE(a.SubDirectory());
    EXPECT_FALSE(a.ParentDirectory());
}

TEST(CArvoDirEntry, KindRebuildsChildren)
{
    auto e = std::make_shared<CArvoDirEntry>();
    // Each change of kind replaces the children to fit: a group has a list and no directory, a
    // link a directory and no list, a log neither. Whatever the old kind held is gone afterwards,
    // so the kind must be set before children are added.
    e->setEntryType(AVSubTree);
    ASSERT_TRUE(e->SubEntries());
    EXPECT_EQ(e->SubEntries()->owner(), e.get());
    EXPECT_FALSE(e->SubDirectory());
    e->setEntryType(AVDirectory);
    EXPECT_FALSE(e->SubEntries());
    ASSERT_TRUE(e->SubDirectory());
    EXPECT_EQ(e->SubDirectory()->SubEntries()->Count(), 0);
    e->setEntryType(AVLog);
    EXPECT_FALSE(e->SubEntries());
    EXPECT_FALSE(e->SubDirectory());
    // No named kind has the value 7. It must be accepted without an error, because a file may hold
    // such a number too.
    e->setEntryType(AVDirType(7));   // only stored
    EXPECT_EQ(e->EntryType(), 7);
}

TEST(CArvoDirEntry, AddSubEntryAndSubDirectoryByKind)
{
    struct Case {
        AVDirType type;
        bool subEntryOk;
        const char* subEntryError;
        bool subDirOk;
        const char* subDirError;
    } cases[] = {
        {AVLog, false, "You have attempted to add sub-entries to a node of type Log", false,
         "You have attempted to attach a sub-directory to a node of type Log"},
        {AVSubTree, true, nullptr, false, "You have attempted to attach a sub-directory to a node of type Subtree"},
        {AVDirectory, true, nullptr, true, nullptr},
    };
    for (const Case& c : cases) {
        auto e = makeEntry(c.type, QStringLiteral("e"));
        // The last error is shared by the whole program, so it is cleared before each call to make
        // sure that the message read afterwards comes from that call.
        CAVComUtils::setAVControlsLastError(QString());
        auto child = makeEntry(AVLog, QStringLiteral("child"));
        EXPECT_EQ(e->AddSubEntry(child), c.subEntryOk) << c.type;
        if (c.subEntryError) {
            EXPECT_EQ(CAVComUtils::AVControlsLastError(), QString::fromLatin1(c.subEntryError));
        } else {
            // Adding through the holder also writes the holder's identifier into the child. Adding
            // to the list directly does not go through this step.
            EXPECT_EQ(child->ParentEntry(), e->GUID());
        }
        CAVComUtils::setAVControlsLastError(QString());
        // A group refuses a directory although it takes entries, so only the link kind accepts
        // both calls.
        EXPECT_EQ(e->AddSubDirectory(CArvoDirectory::create()), c.subDirOk) << c.type;
        if (c.subDirError) {
            EXPECT_EQ(CAVComUtils::AVControlsLastError(), QString::fromLatin1(c.subDirError));
        }
    }
}

TEST(CArvoDirEntry, LinkToAFileAlreadyInTheTreeIsRefused)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("link"));
    auto dir = CArvoDirectory::create();
    auto group = makeEntry(AVSubTree, QStringLiteral("group"));
    ASSERT_TRUE(dir->AddSubEntry(group));
    // A link inside a group already names this file.
    const QString taken = folder + QStringLiteral("/taken.dir");
    ASSERT_TRUE(group->AddSubEntry(makeEntry(AVDirectory, QStringLiteral("old link"), taken)));
    auto link = makeEntry(AVDirectory, QStringLiteral("new link"), QStringLiteral("/d/x.dir"));
    ASSERT_TRUE(dir->AddSubEntry(link));

    auto fresh = CArvoDirectory::create();
    // Load of a missing file creates it empty and gives the directory its file name, which is what
    // the check for files already in the tree compares.
    ASSERT_TRUE(fresh->Load(folder + QStringLiteral("/fresh.dir")));
    EXPECT_TRUE(link->AddSubDirectory(fresh));

    auto clash = CArvoDirectory::create();
    ASSERT_TRUE(clash->Load(taken));
    // This refusal is raised as an error, unlike a wrong kind, which returns false and sets the
    // last error.
    try {
        link->AddSubDirectory(clash);
        ADD_FAILURE() << "cyclic link accepted";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, errCyclicDirectoryLink);
        EXPECT_EQ(e.Source, QStringLiteral("CArvoDirEntry.AddSubDirectory"));
        EXPECT_EQ(e.Description,
                  QStringLiteral("You have tried to link to a directory that is already included in this tree."));
    }
    // The refused directory must not have replaced the one attached before.
    EXPECT_EQ(link->SubDirectory(), fresh);

    // Names with pattern characters are compared literally, and the tree's own file is in the tree.
    struct Case {
        const char* what;
        QString file;
    } cases[] = {
        {"pattern characters", folder + QStringLiteral("/Studio #1 [a].dir")},
        {"the tree's own file", folder + QStringLiteral("/root.dir")},
    };
    ASSERT_TRUE(dir->Save(folder + QStringLiteral("/root.dir")));
    // The link in the group now names a file with # and [a] in its name. Taken as a pattern, #
    // would stand for a digit and so would not match the # in that same name, and the double link
    // would slip through.
    group->SubEntries()->Item(1)->setLocation(cases[0].file);
    for (const Case& c : cases) {
        auto target = CArvoDirectory::create();
        ASSERT_TRUE(target->Load(c.file));
        // The second case works because the Save above gave the tree's own directory a file name,
        // although none of its links names that file.
        EXPECT_THROW(link->AddSubDirectory(target), RaisedError) << c.what;
    }
}

TEST(CArvoDirEntry, CopyOfAGroupCopiesChildrenInOrder)
{
    auto group = makeEntry(AVSubTree, QStringLiteral("g"));
    auto a = makeEntry(AVLog, QStringLiteral("a"), QStringLiteral("/logs/a"));
    auto b = makeEntry(AVLog, QStringLiteral("b"), QStringLiteral("/logs/b"));
    ASSERT_TRUE(group->AddSubEntry(a));
    ASSERT_TRUE(group->AddSubEntry(b));
    const auto copy = group->Copy();
    // A copy keeps the identifiers of the group and its children, so original and copy cannot both
    // be in one list. It belongs to no directory until it is added somewhere.
    EXPECT_EQ(copy->GUID(), group->GUID());
    EXPECT_EQ(copy->EntryType(), AVSubTree);
    ASSERT_TRUE(copy->SubEntries());
    EXPECT_EQ(names(*copy->SubEntries()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(copy->SubEntries()->Item(1)->GUID(), a->GUID());
    EXPECT_NE(copy->SubEntries()->Item(1), a);   // copies, not the same objects
    EXPECT_FALSE(copy->ParentDirectory());
}

// An entry moves within the list that holds it, so a child of a group changes places with its
// sister and the top level stays as it was.
TEST(CArvoDirEntry, MoveUpAndDownWithinTheParentList)
{
    auto dir = CArvoDirectory::create();
    auto a = makeEntry(AVLog, QStringLiteral("a"));
    auto b = makeEntry(AVLog, QStringLiteral("b"));
    auto g = makeEntry(AVSubTree, QStringLiteral("g"));
    for (const auto& e : {a, b, g})
        ASSERT_TRUE(dir->AddSubEntry(e));
    auto c1 = makeEntry(AVLog, QStringLiteral("c1"));
    auto c2 = makeEntry(AVLog, QStringLiteral("c2"));
    ASSERT_TRUE(g->AddSubEntry(c1));
    ASSERT_TRUE(g->AddSubEntry(c2));

    b->MoveUp();
    EXPECT_EQ(names(*dir->SubEntries()), (QStringList{"b", "a", "g"}));
    b->MoveUp();   // first already
    EXPECT_EQ(names(*dir->SubEntries()), (QStringList{"b", "a", "g"}));
    c1->MoveDown();
    EXPECT_EQ(names(*g->SubEntries()), (QStringList{"c2", "c1"}));

    auto orphan = makeEntry(AVLog, QStringLiteral("o"));
    // An entry that belongs to no directory has no list to move in, and this is raised as an
    // error. Moving past the end of a list is not one.
    EXPECT_THROW(orphan->MoveUp(), RaisedError);
}

TEST(CArvoDirEntry, EditWindowHookCopiesBackOnConfirm)
{
    auto e = makeEntry(AVLog, QStringLiteral("old"), QStringLiteral("/logs/old"));
    // Without an installed handler the call answers false, the same as a cancelled window, and the
    // entry stays unchanged.
    EXPECT_FALSE(e->ShowEditWindow(false));   // no editor installed

    QString seenCaption;
    // The handler gets a copy and edits that; the entry takes over name and location only when the
    // handler returns true. The flag passed to ShowEditWindow chooses the caption, New for true
    // and Edit for false.
    CArvoDirEntry::setEditWindowHandler([&](const std::shared_ptr<CArvoDirEntry>& copy, const QString& caption) {
        seenCaption = caption;
        copy->setName(QStringLiteral("new"));
        copy->setLocation(QStringLiteral("/logs/new"));
        return true;
    });
    EXPECT_TRUE(e->ShowEditWindow(true));
    EXPECT_EQ(seenCaption, QStringLiteral("New Logger Entry"));
    EXPECT_EQ(e->Name(), QStringLiteral("new"));
    EXPECT_EQ(e->Location(), QStringLiteral("/logs/new"));

    CArvoDirEntry::setEditWindowHandler([&](const std::shared_ptr<CArvoDirEntry>& copy, const QString& caption) {
        seenCaption = caption;
        copy->setName(QStringLiteral("cancelled"));
        // The copy was renamed, but false discards it: the entry is still called "new" below.
        return false;
    });
    EXPECT_FALSE(e->ShowEditWindow(false));
    EXPECT_EQ(seenCaption, QStringLiteral("Edit Logger Entry"));
    EXPECT_EQ(e->Name(), QStringLiteral("new"));
    // The handler is shared by all entries and refers to the local seenCaption, so it must be
    // removed before this test ends.
    CArvoDirEntry::setEditWindowHandler({});
}

TEST_F(DirFixture, LogFolderNameAndIdentifier)
{
    const QString log = path(QStringLiteral("log1"));
    QDir().mkpath(log);
    // The folder has no settings file yet, so making the entry also creates Arvo.ini and stores
    // the new identifier there. The second call finds it, which is how one log keeps one
    // identifier.
    auto first = CAVClasses::MakeArvoDirEntry(QStringLiteral("Studio"), log);
    EXPECT_EQ(first->EntryType(), AVLog);
    EXPECT_EQ(first->Location(), log);
    EXPECT_FALSE(first->GUID().isEmpty());
    const QString ini = log + QStringLiteral("/Arvo.ini");
    EXPECT_EQ(platform::IniFile::readString(ini, QStringLiteral("General"), QStringLiteral("GUID"), QString()),
              first->GUID());
    auto second = CAVClasses::MakeArvoDirEntry(QStringLiteral("Studio"), log);
    EXPECT_EQ(second->GUID(), first->GUID());

    // The settings file is found whatever the case of its name.
    const QString other = path(QStringLiteral("log2"));
    QDir().mkpath(other);
    platform::IniFile::writeString(other + QStringLiteral("/arvo.ini"), QStringLiteral("General"),
                                   QStringLiteral("GUID"), QStringLiteral("{ABC}"));
    platform::IniFile::writeString(other + QStringLiteral("/arvo.ini"), QStringLiteral("General"),
                                   QStringLiteral("Name"), QStringLiteral("Morning"));
    auto e = CAVClasses::MakeArvoDirEntry(QStringLiteral("x"), other);
    EXPECT_EQ(e->GUID(), QStringLiteral("{ABC}"));
    e->ReadLogName();
    EXPECT_EQ(e->Name(), QStringLiteral("Morning"));
    // The identifier was read from arvo.ini. A second file in the other spelling would mean that
    // the search by name had missed it on a file system that tells the cases apart.
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/Arvo.ini")));

    // The folder does not exist. Its name is replaced by a message, while its identifier is kept,
    // because an entry without one would be lost on the next save and load.
    auto none = makeEntry(AVLog, QStringLiteral("n"), path(QStringLiteral("nolog")));
    const QString guidBefore = none->GUID();
    none->ReadLogName();
    EXPECT_EQ(none->Name(), QStringLiteral("Not a valid log folder"));
    none->ReadLogGUID();
    EXPECT_EQ(none->GUID(), guidBefore);

    platform::IniFile::writeString(log + QStringLiteral("/Arvo.ini"), QStringLiteral("Other"), QStringLiteral("k"),
                                   QStringLiteral("v"));
    // The settings file exists but holds no Name, which gives "Unknown"; the message about an
    // invalid folder is for the case without a settings file.
    first->ReadLogName();
    EXPECT_EQ(first->Name(), QStringLiteral("Unknown"));
}

TEST_F(DirFixture, ReadLogGUIDTakesOnlyAnIdentifierTheFileHolds)
{
    struct Case {
        const char* folder;
        const char* guidInFile;   // nullptr: [General] without GUID; "-": no settings file
        bool fromFile;
    } cases[] = {
        {"withguid", "{FROMFILE}", true},
        {"noguid", nullptr, false},
        {"nofile", "-", false},
    };
    auto dir = CArvoDirectory::create();
    const QString file = path(QStringLiteral("guids.dir"));
    ASSERT_TRUE(dir->Load(file));
    for (const Case& c : cases) {
        const QString log = path(QString::fromLatin1(c.folder));
        QDir().mkpath(log);
        const QString ini = log + QStringLiteral("/Arvo.ini");
        // Three states are built: a settings file without the GUID key, one with it, and for "-"
        // none at all. In the first and last the entry must keep the identifier it was made with.
        if (!c.guidInFile)
            platform::IniFile::writeString(ini, QStringLiteral("General"), QStringLiteral("Name"), QStringLiteral("n"));
        else if (QByteArray(c.guidInFile) != "-")
            platform::IniFile::writeString(ini, QStringLiteral("General"), QStringLiteral("GUID"),
                                           QString::fromLatin1(c.guidInFile));
        auto e = makeEntry(AVLog, QString::fromLatin1(c.folder), log);
        ASSERT_TRUE(dir->AddSubEntry(e));
        // Remembered because a new entry's identifier is generated and cannot be written into the
        // table.
        const QString before = e->GUID();
        e->ReadLogGUID();
        EXPECT_EQ(e->GUID(), c.fromFile ? QString::fromLatin1(c.guidInFile) : before) << c.folder;
    }
    // Every entry keeps an identifier, so all of them come back from the file.
    ASSERT_TRUE(dir->Save());
    auto back = CArvoDirectory::create();
    ASSERT_TRUE(back->Load(file));
    // Records with a blank identifier are skipped on loading, so an entry whose identifier had
    // been emptied would be missing here.
    EXPECT_EQ(names(*back->SubEntries()), (QStringList{"withguid", "noguid", "nofile"}));
}

// ---- lists ----------------------------------------------------------------------------------

TEST(CArvoDirEntryList, KeysPositionsAndDuplicates)
{
    CArvoDirEntryList list;
    CountingOwner owner;
    list.setOwner(&owner);
    auto a = makeEntry(AVLog, QStringLiteral("a"));
    // An entry without an identifier gets a new one when it is added, since the list finds its
    // entries by it.
    a->setGUID(QString());
    EXPECT_TRUE(list.AddEntry(a));
    EXPECT_FALSE(a->GUID().isEmpty());
    EXPECT_EQ(owner.notices, 1);

    auto dup = makeEntry(AVLog, QStringLiteral("dup"));
    dup->setGUID(a->GUID().toLower());   // keys compare without case
    // The refused entry leaves count and notices as they were and sets the last error.
    EXPECT_FALSE(list.AddEntry(dup));
    EXPECT_FALSE(CAVComUtils::AVControlsLastError().isEmpty());
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(owner.notices, 1);

    EXPECT_EQ(list.Item(1), a);
    EXPECT_EQ(list.Item(a->GUID().toLower()), a);
    // Positions run from 1 to Count. Position 0, a position past the end and an unknown identifier
    // give a null entry and not an error.
    EXPECT_FALSE(list.Item(2));
    EXPECT_FALSE(list.Item(0));
    EXPECT_FALSE(list.Item(QStringLiteral("nope")));
    EXPECT_FALSE(list.RemoveEntry(QStringLiteral("nope")));
    EXPECT_FALSE(list.RemoveEntry(5));
    EXPECT_TRUE(list.RemoveEntry(1));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.AddEntry(nullptr));
}

TEST(CArvoDirEntryList, MovesAtTheEndsChangeNothing)
{
    CArvoDirEntryList list;
    CountingOwner owner;
    auto a = makeEntry(AVLog, QStringLiteral("a"));
    auto b = makeEntry(AVLog, QStringLiteral("b"));
    auto c = makeEntry(AVLog, QStringLiteral("c"));
    for (const auto& e : {a, b, c})
        list.AddEntry(e);
    // The owner is set after the list is filled, so the notices counted below come from the moves
    // alone.
    list.setOwner(&owner);

    list.MoveItemUp(a->GUID());
    list.MoveItemDown(c->GUID());
    list.MoveItemUp(QStringLiteral("missing"));
    // The first entry up, the last one down and an unknown identifier change nothing, so the owner
    // must not be told of a change either.
    EXPECT_EQ(owner.notices, 0);
    EXPECT_EQ(names(list), (QStringList{"a", "b", "c"}));

    list.MoveItemDown(a->GUID());
    EXPECT_EQ(names(list), (QStringList{"b", "a", "c"}));
    list.MoveItemUp(c->GUID());
    EXPECT_EQ(names(list), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(owner.notices, 2);
}

TEST(CArvoDirEntryList, MergeAndClear)
{
    CArvoDirEntryList a, b;
    auto x = makeEntry(AVLog, QStringLiteral("x"));
    auto y = makeEntry(AVLog, QStringLiteral("y"));
    a.AddEntry(x);
    b.AddEntry(x);   // same key: skipped on merge
    b.AddEntry(y);
    CountingOwner owner;
    // Set after the first entry was added, so that the count starts with the merge.
    a.setOwner(&owner);
    // Entry x is already there under the same identifier and is skipped without stopping the
    // merge; y still follows.
    a.Merge(&b);
    EXPECT_EQ(names(a), (QStringList{"x", "y"}));
    EXPECT_EQ(a.Item(2), y);   // the same object
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    // Merge and Clear must each give at least one notice. How many a merge gives is left open.
    EXPECT_GE(owner.notices, 2);
}

TEST(CArvoDirEntryList, ARaisedFailureBecomesFalseAndTheLastError)
{
    // A new directory has no identifier and refuses to be given one through the entry interface.
    CArvoDirEntryList list;
    CountingOwner owner;
    list.setOwner(&owner);
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->GUID().isEmpty());
    CAVComUtils::setAVControlsLastError(QString());
    // Starts as true so that the check below fails if the call raised and never assigned a result.
    bool added = true;
    // The list tries to give the directory an identifier, as it does for any entry without one,
    // and the directory raises. AddEntry has to catch that and turn it into false and the last
    // error text.
    EXPECT_NO_THROW(added = list.AddEntry(dir));
    EXPECT_FALSE(added);
    EXPECT_EQ(CAVComUtils::AVControlsLastError(), QStringLiteral("Not Implemented"));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(owner.notices, 0);

    // The list stays usable after the refusal.
    CArvoDirEntryList other;
    other.AddEntry(makeEntry(AVLog, QStringLiteral("a")));
    EXPECT_NO_THROW(list.Merge(&other));
    EXPECT_EQ(names(list), QStringList{"a"});
}

TEST(CArvoDirEntry, AnEntryCannotBePlacedUnderItself)
{
    const QString refused = QStringLiteral("You have attempted to add an entry to itself or to one of its own sub-entries");
    // The tree every case starts from:
    //   dir: top (group) > mid (group) > low (group)
    //                    > link (link) > far (group, in the linked directory)
    // and, outside it, back: a link whose directory is dir.
    struct Tree {
        std::shared_ptr<CArvoDirectory> dir = CArvoDirectory::create();
        std::shared_ptr<CArvoDirEntry> top = makeEntry(AVSubTree, QStringLiteral("top"));
        std::shared_ptr<CArvoDirEntry> mid = makeEntry(AVSubTree, QStringLiteral("mid"));
        std::shared_ptr<CArvoDirEntry> low = makeEntry(AVSubTree, QStringLiteral("low"));
        std::shared_ptr<CArvoDirEntry> link = makeEntry(AVDirectory, QStringLiteral("link"));
        std::shared_ptr<CArvoDirEntry> far = makeEntry(AVSubTree, QStringLiteral("far"));
        std::shared_ptr<CArvoDirEntry> back = makeEntry(AVDirectory, QStringLiteral("back"));
        // The constructor uses EXPECT because ASSERT returns from the function, which a
        // constructor does not allow.
        Tree()
        {
            EXPECT_TRUE(dir->AddSubEntry(top));
            EXPECT_TRUE(top->AddSubEntry(mid));
            EXPECT_TRUE(mid->AddSubEntry(low));
            EXPECT_TRUE(top->AddSubEntry(link));
            EXPECT_TRUE(link->AddSubEntry(far));
            // Makes back a link to the whole tree while it stays outside it. Adding it anywhere
            // below dir would close a loop.
            back->setSubDirectory(dir);
        }
    };
    using Pick = std::shared_ptr<CArvoDirEntry> (*)(const Tree&);
    // These lambdas capture nothing, so they convert to the plain function pointer type Pick. This
    // one states its return type because a directory pointer has to become an entry pointer.
    const Pick dir = [](const Tree& t) -> std::shared_ptr<CArvoDirEntry> { return t.dir; };
    const Pick top = [](const Tree& t) { return t.top; };
    const Pick mid = [](const Tree& t) { return t.mid; };
    const Pick low = [](const Tree& t) { return t.low; };
    const Pick link = [](const Tree& t) { return t.link; };
    const Pick far = [](const Tree& t) { return t.far; };
    const Pick back = [](const Tree& t) { return t.back; };
    struct Case {
        const char* what;
        Pick holder;     // the entry NewEntry is added to
        Pick newEntry;
        bool throughList;   // AddEntry of the holder's list instead of the holder's AddSubEntry
        bool ok;
    } cases[] = {
        {"a group into itself", mid, mid, false, false},
        {"a group into its child", mid, top, false, false},
        {"a group into a group further down", low, top, false, false},
        {"a link into itself", link, link, false, false},
        {"a group into a group behind its own link", far, top, false, false},
        {"a link into a group of its linked directory", far, link, false, false},
        {"the directory into its own list", dir, dir, false, false},
        {"a link to the directory into the directory", dir, back, false, false},
        {"a link to the directory into one of its groups", low, back, false, false},
        {"a group into its own list directly", mid, mid, true, false},
        {"a group into its child's list directly", mid, top, true, false},
        {"a group into its sibling", link, mid, false, true},
        {"a group into a group beside its parent", far, low, false, true},
        {"a group into the group above its parent", top, low, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::weak_ptr<CArvoDirEntry> watched;
        {
            // A new tree for each case, because accepted cases change it. It lives in this inner
            // block so that it is gone before the check for leaks.
            Tree t;
            const auto holder = c.holder(t);
            const auto entry = c.newEntry(t);
            // The list that will receive the entry: the group's own, or that of the directory
            // behind a link. For the holder dir this works too, as a directory is its own
            // SubDirectory.
            const auto into = holder->EntryType() == AVSubTree ? holder->SubEntries() : holder->SubDirectory()->SubEntries();
            const QStringList intoBefore = names(*into);
            const QString parentBefore = entry->ParentEntry();
            const auto parentDirBefore = entry->ParentDirectory();
            // Building the tree marked the directory as changed. The mark is cleared so that a
            // refused call which sets it can be seen.
            t.dir->DataChanged(false);
            // A marker text: an accepted call must leave it alone and a refused call must replace
            // it.
            CAVComUtils::setAVControlsLastError(QStringLiteral("untouched"));

            // Calling the list directly skips the holder's checks, so the refusal must also work
            // in the list itself, which finds the entries above through its owner.
            const bool added = c.throughList ? into->AddEntry(entry) : holder->AddSubEntry(entry);
            EXPECT_EQ(added, c.ok);
            if (c.ok) {
                EXPECT_EQ(into->Item(entry->GUID()), entry);
                EXPECT_EQ(CAVComUtils::AVControlsLastError(), QStringLiteral("untouched"));
            } else {
                EXPECT_EQ(CAVComUtils::AVControlsLastError(), refused);
                // A refusal has to come before anything is changed: the list, the entry's parent
                // reference and its directory are all compared with their state before the call.
                EXPECT_EQ(names(*into), intoBefore);
                EXPECT_EQ(entry->ParentEntry(), parentBefore);
                EXPECT_EQ(entry->ParentDirectory(), parentDirBefore);
                EXPECT_FALSE(t.dir->DataChanged());
                // The tree is still whole: every entry is reached once.
                EXPECT_EQ(t.dir->Search(QString(), QString(), QStringLiteral("*"), QString(), -1, true, false)->Count(), 4)
                    << "top, mid, low and link";
            }
            // Only refused entries are watched. They must end with the tree, which a strong
            // reference left over from the refused call would prevent. An empty weak pointer
            // counts as expired, so accepted cases pass the check.
            watched = c.ok ? std::weak_ptr<CArvoDirEntry>() : std::weak_ptr<CArvoDirEntry>(entry);
        }
        // Nothing refused is kept alive by a loop of owners.
        EXPECT_TRUE(watched.expired());
    }
}

TEST_F(DirFixture, AnEntryWhoseIdentifierChangesIsFoundUnderTheNewOne)
{
    const QString log = path(QStringLiteral("renamed"));
    QDir().mkpath(log);
    // Written before the entries are made, so that ReadLogGUID finds an identifier that differs
    // from the generated one.
    platform::IniFile::writeString(log + QStringLiteral("/Arvo.ini"), QStringLiteral("General"),
                                   QStringLiteral("GUID"), QStringLiteral("{FROMTHELOG}"));
    struct Case {
        const char* what;
        bool inGroup;                                    // else at the top level
        void (*change)(CArvoDirEntry& e);
        QString newGuid;
    } cases[] = {
        {"ReadLogGUID at the top level", false, [](CArvoDirEntry& e) { e.ReadLogGUID(); }, QStringLiteral("{FROMTHELOG}")},
        {"ReadLogGUID in a group", true, [](CArvoDirEntry& e) { e.ReadLogGUID(); }, QStringLiteral("{FROMTHELOG}")},
        {"GUID set at the top level", false, [](CArvoDirEntry& e) { e.setGUID(QStringLiteral("{SET}")); },
         QStringLiteral("{SET}")},
        {"GUID set in a group", true, [](CArvoDirEntry& e) { e.setGUID(QStringLiteral("{SET}")); },
         QStringLiteral("{SET}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = CArvoDirectory::create();
        auto group = makeEntry(AVSubTree, QStringLiteral("g"));
        ASSERT_TRUE(dir->AddSubEntry(group));
        auto first = makeEntry(AVLog, QStringLiteral("first"));
        auto e = makeEntry(AVLog, QStringLiteral("e"), log);
        auto last = makeEntry(AVLog, QStringLiteral("last"));
        // The entry under test stands between two others, so it can move one place both ways in
        // either setting.
        for (const auto& x : {first, e, last})
            ASSERT_TRUE(c.inGroup ? group->AddSubEntry(x) : dir->AddSubEntry(x));
        const auto list = c.inGroup ? group->SubEntries() : dir->SubEntries();
        const QStringList order = c.inGroup ? QStringList{"first", "e", "last"} : QStringList{"g", "first", "e", "last"};
        // Kept to show that the old identifier stops finding the entry and can then be used by
        // another one.
        const QString old = e->GUID();

        // The change is made on the entry and not through the list, so the entry has to tell the
        // list that holds it. If it did not, the list would still look for the entry under the old
        // identifier.
        c.change(*e);
        ASSERT_EQ(e->GUID(), c.newGuid);
        EXPECT_EQ(list->Item(c.newGuid), e);
        EXPECT_EQ(list->Item(c.newGuid.toLower()), e);   // still without regard to case
        EXPECT_FALSE(list->Item(old));
        EXPECT_EQ(dir->Search(QString(), QString(), c.newGuid, QString(), -1, true, false)->Item(c.newGuid), e);

        // Moving it, by itself or through the list, and removing it use the new identifier.
        e->MoveUp();
        QStringList moved = order;
        // The index counts from 0, unlike Item. It is 1 in the group and 2 at the top level, where
        // the group g comes first, so at - 1 and at + 1 both exist.
        const qsizetype at = order.indexOf(QStringLiteral("e"));
        moved.swapItemsAt(at - 1, at);
        EXPECT_EQ(names(*list), moved);
        e->MoveDown();
        EXPECT_EQ(names(*list), order);
        // The list's own moves take an identifier, so they exercise the lookup directly; MoveUp
        // and MoveDown above start from the entry.
        list->MoveItemDown(c.newGuid);
        moved = order;
        moved.swapItemsAt(at, at + 1);
        EXPECT_EQ(names(*list), moved);
        list->MoveItemUp(c.newGuid);
        EXPECT_EQ(names(*list), order);

        // Its old identifier is free again; its new one is taken.
        auto reuse = makeEntry(AVLog, QStringLiteral("reuse"));
        reuse->setGUID(old);
        EXPECT_TRUE(list->AddEntry(reuse));
        auto clash = makeEntry(AVLog, QStringLiteral("clash"));
        clash->setGUID(c.newGuid);
        // The new identifier must guard against duplicates just as the old one did.
        EXPECT_FALSE(list->AddEntry(clash));

        EXPECT_FALSE(list->RemoveEntry(QStringLiteral("{NOSUCH}")));
        EXPECT_TRUE(list->RemoveEntry(c.newGuid));
        EXPECT_FALSE(list->containsEntry(e.get()));
        // Removing the entry under its new identifier leaves the other entry, which now uses the
        // old one, in place.
        EXPECT_EQ(list->Item(old), reuse);
    }
}

TEST(CArvoDirEntry, CopiesOfLoopsEnd)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<CArvoDirEntry>(std::shared_ptr<CArvoDirectory>&)> build;
    } cases[] = {
        {"group inside itself",
         [](std::shared_ptr<CArvoDirectory>& dir) {
             auto g = makeEntry(AVSubTree, QStringLiteral("loop"));
             EXPECT_TRUE(dir->AddSubEntry(g));
             // Adding refuses the loop; a list handed over whole can still make one.
             EXPECT_FALSE(g->AddSubEntry(g));
             // The list has no owner while the group is put in, so there is nothing above it to
             // check. Handing the filled list to the group afterwards makes the group its own
             // child.
             auto inside = std::make_shared<CArvoDirEntryList>();
             EXPECT_TRUE(inside->AddEntry(g));
             g->setSubEntries(inside);
             return g;
         }},
        {"link to its own directory",
         [](std::shared_ptr<CArvoDirectory>& dir) {
             auto link = makeEntry(AVDirectory, QStringLiteral("back"));
             EXPECT_TRUE(dir->AddSubEntry(link));
             EXPECT_TRUE(link->AddSubDirectory(dir));   // a directory without a file is not checked
             return link;
         }},
    };
    for (const Case& c : cases) {
        auto dir = CArvoDirectory::create();
        auto entry = c.build(dir);
        // The copy must end although the tree does not. One entry at the top level is expected, as
        // in the original; how deep the loop is repeated is not checked.
        const auto copy = dir->Copy();
        ASSERT_TRUE(copy) << c.what;
        ASSERT_EQ(copy->SubEntries()->Count(), 1) << c.what;
        EXPECT_EQ(copy->SubEntries()->Item(1)->Name(), entry->Name()) << c.what;
        EXPECT_TRUE(entry->Copy()) << c.what;
        // Break the ownership cycles the case made.
        if (entry->SubEntries())
            entry->SubEntries()->Clear();
        // Shared pointers in a loop keep each other alive, so the link has to let go of its
        // directory by hand, like the list cleared above.
        if (entry->EntryType() == AVDirectory)
            entry->setSubDirectory(nullptr);
    }
}

// ---- the directory seen as an entry ---------------------------------------------------------

TEST(CArvoDirectory, AsAnEntry)
{
    auto dir = CArvoDirectory::create();
    EXPECT_EQ(dir->Name(), QStringLiteral("Directory"));
    EXPECT_EQ(dir->EntryType(), AVDirectory);
    EXPECT_TRUE(dir->CanEdit());
    EXPECT_FALSE(dir->DataChanged());
    // A directory is its own parent directory and its own subdirectory, so code that walks over
    // entries can treat it like a link without a special case.
    EXPECT_EQ(dir->ParentDirectory(), dir);
    EXPECT_EQ(dir->SubDirectory(), dir);
    EXPECT_FALSE(dir->ShowEditWindow(true));

    // A directory offers the whole entry interface but refuses these setters by raising. The
    // source text names the setter, including its uneven blanks, and is compared exactly.
    struct Setter {
        const char* source;
        std::function<void()> call;
    } setters[] = {
        {"CArvoDirectory.CArvoDirEntry_Name(Let)", [&] { dir->setName(QStringLiteral("x")); }},
        {"CArvoDirectory.CArvoDirEntry_Location(Let)", [&] { dir->setLocation(QStringLiteral("x")); }},
        {"CArvoDirectory.CArvoDirEntry_GUID(Let)", [&] { dir->setGUID(QStringLiteral("x")); }},
        {"CArvoDirectory.CArvoDirEntry_ParentEntry (Let)", [&] { dir->setParentEntry(QStringLiteral("x")); }},
        {"CArvoDirectory.CArvoDirEntry_EntryType(Let)", [&] { dir->setEntryType(AVLog); }},
        {"CArvoDirectory.CArvoDirEntry_SubDirectory (Set)", [&] { dir->setSubDirectory(nullptr); }},
        {"CArvoDirectory.CArvoDirEntry_SubEntries(Set)", [&] { dir->setSubEntries(nullptr); }},
    };
    for (const Setter& s : setters) {
        try {
            s.call();
            ADD_FAILURE() << s.source << " did not raise";
        } catch (const RaisedError& e) {
            // The plain interface error base, without an offset.
            EXPECT_EQ(quint32(e.Number), 0x80040000u);
            EXPECT_EQ(e.Description, QStringLiteral("Not Implemented"));
            EXPECT_EQ(e.Source, QString::fromLatin1(s.source));
        }
    }

    // Reported through false and the last error, unlike the setters above, which raise.
    EXPECT_FALSE(dir->AddSubDirectory(CArvoDirectory::create()));
    EXPECT_EQ(CAVComUtils::AVControlsLastError(),
              QStringLiteral("You can not add a directory directly to another directory.  It must be attached to an entry."));

    auto e = makeEntry(AVLog, QStringLiteral("e"));
    e->setParentEntry(QStringLiteral("something"));
    EXPECT_TRUE(dir->AddSubEntry(e));
    // The top level has no parent identifier, so the directory empties the reference that the
    // entry brought along. In the file this is a blank parent field.
    EXPECT_TRUE(e->ParentEntry().isEmpty());
    EXPECT_EQ(e->ParentDirectory(), dir);
    EXPECT_TRUE(dir->DataChanged());
}

TEST(CArvoDirectory, EntriesForgetADirectoryThatEnded)
{
    auto e = makeEntry(AVLog, QStringLiteral("e"));
    std::shared_ptr<CArvoDirEntryList> list;
    {
        auto dir = CArvoDirectory::create();
        ASSERT_TRUE(dir->AddSubEntry(e));
        // Entry and list are both held from outside, so they outlive the directory that ends with
        // this block. Their references back to it must then be empty and not dangle.
        list = dir->SubEntries();
    }
    EXPECT_FALSE(e->ParentDirectory());
    EXPECT_EQ(list->owner(), nullptr);
    // Renaming normally reports a change to the directory; with none left it must simply do
    // nothing more.
    e->setName(QStringLiteral("still fine"));
    EXPECT_TRUE(list->AddEntry(makeEntry(AVLog, QStringLiteral("f"))));
}

// ---- load and save --------------------------------------------------------------------------

TEST_F(DirFixture, LoadOfAMissingFileCreatesItEmpty)
{
    auto dir = CArvoDirectory::create();
    const QString file = path(QStringLiteral("new.dir"));
    // Loading a name that does not exist is the way to start a new directory file. It counts as
    // success, and the directory can be edited.
    EXPECT_TRUE(dir->Load(file));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(dir->SubEntries()->Count(), 0);
    EXPECT_EQ(dir->Filename(), file);
    EXPECT_TRUE(dir->CanEdit());
}

TEST_F(DirFixture, SaveWithoutAFileName)
{
    auto dir = CArvoDirectory::create();
    // A directory that was neither loaded nor saved under a name has no file to write to.
    EXPECT_FALSE(dir->Save());
    EXPECT_EQ(CAVComUtils::AVControlsLastError(),
              QStringLiteral("You have not passed valid filename or this directory has never previously been opened"));
}

TEST_F(DirFixture, ReadsAHandBuiltFileOfSixRecords)
{
    const QString file = path(QStringLiteral("six.dir"));
    const QByteArray bytes = headerRecord("{DIRID}")
                             + record("Breakfast", "/srv/logs/breakfast", 0, "", "{L1}")
                             + record("Studios", "", 2, "", "{G1}")
                             + record("Studio A", "/srv/logs/a", 0, "{G1}", "{L2}")
                             + record("Studio B", "/srv/logs/b", 0, "{G1}", "{L3}")
                             + record("Remote", path(QStringLiteral("remote.dir")).toUtf8(), 1, "", "{K1}");
    ASSERT_EQ(bytes.size(), 6 * 430);
    writeFile(file, bytes);
    // The linked file is written before loading, because a link to a missing file would give an
    // empty directory that cannot be edited.
    writeFile(path(QStringLiteral("remote.dir")), headerRecord("{REMOTE}") + record("Far", "/srv/far", 0, "", "{F1}"));

    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(file));
    // The directory's own identifier keeps the blanks that fill its 34 characters, 27 of them
    // after {DIRID}. The identifiers of entries are trimmed, as the lookups below show.
    EXPECT_EQ(dir->GUID(), QStringLiteral("{DIRID}").leftJustified(34, QLatin1Char(' ')));
    const auto top = dir->SubEntries();
    EXPECT_EQ(names(*top), (QStringList{"Breakfast", "Studios", "Remote"}));
    const auto group = top->Item(QStringLiteral("{G1}"));
    ASSERT_TRUE(group && group->SubEntries());
    // The two studios are placed by their parent field, which names {G1}, and keep the order of
    // their records.
    EXPECT_EQ(names(*group->SubEntries()), (QStringList{"Studio A", "Studio B"}));
    EXPECT_EQ(group->SubEntries()->Item(1)->Location(), QStringLiteral("/srv/logs/a"));
    EXPECT_EQ(group->SubEntries()->Item(1)->ParentEntry(), QStringLiteral("{G1}"));
    const auto link = top->Item(QStringLiteral("{K1}"));
    ASSERT_TRUE(link && link->SubDirectory());
    EXPECT_EQ(names(*link->SubDirectory()->SubEntries()), QStringList{"Far"});
    // The linked directory remembers which entry it hangs on.
    EXPECT_EQ(link->SubDirectory()->LinkParentEntry(), QStringLiteral("{K1}"));
    // Filling the tree from the file must not count as a change.
    EXPECT_FALSE(dir->DataChanged());
}

TEST_F(DirFixture, SaveWritesTheDocumentedLayoutAndLoadsBack)
{
    auto dir = CArvoDirectory::create();
    const QString file = path(QStringLiteral("round.dir"));
    ASSERT_TRUE(dir->Load(file));
    auto log = makeEntry(AVLog, QStringLiteral("Log"), QStringLiteral("/srv/logs/one"));
    auto group = makeEntry(AVSubTree, QStringLiteral("Group"));
    auto g1 = makeEntry(AVLog, QStringLiteral("G1"), QStringLiteral("/srv/logs/g1"));
    auto g2 = makeEntry(AVLog, QStringLiteral("Gé2"), QStringLiteral("/srv/logs/g2"));
    auto link = makeEntry(AVDirectory, QStringLiteral("Link"), path(QStringLiteral("linked.dir")));
    ASSERT_TRUE(dir->AddSubEntry(log));
    ASSERT_TRUE(dir->AddSubEntry(group));
    ASSERT_TRUE(group->AddSubEntry(g1));
    ASSERT_TRUE(group->AddSubEntry(g2));
    ASSERT_TRUE(dir->AddSubEntry(link));
    EXPECT_TRUE(dir->DataChanged());
    ASSERT_TRUE(dir->Save());
    EXPECT_FALSE(dir->DataChanged());

    const QByteArray bytes = readFile(file);
    ASSERT_EQ(bytes.size(), 6 * 430);
    // Record 1 has no name and no parent, so offsets 0 and 360 hold zeros; the kind at offset 356
    // is 1. The location is not compared, because it names a temporary file.
    EXPECT_EQ(bytes.left(100), QByteArray(100, '\0'));
    EXPECT_EQ(bytes.mid(356, 4), QByteArray::fromHex("01000000"));
    EXPECT_EQ(bytes.mid(360, 36), QByteArray(36, '\0'));
    // Records follow the tree from top to bottom: the header, Log, Group, G1, G2, Link. G1 is
    // therefore record 4, starts at 3 * 430 and names the group as its parent.
    const QByteArray rec4 = bytes.mid(3 * 430, 430);   // the group's first child
    EXPECT_EQ(rec4, record("G1", "/srv/logs/g1", 0, group->GUID().toLatin1(), g1->GUID().toLatin1()));
    const QByteArray rec5 = bytes.mid(4 * 430, 430);
    EXPECT_EQ(rec5.left(4), QByteArray("G\xE9" "2 "));   // ANSI, blank padded
    EXPECT_EQ(bytes.mid(5 * 430, 430),
              record("Link", path(QStringLiteral("linked.dir")).toUtf8(), 1, "", link->GUID().toLatin1()));
    // The linked directory was written too (it is editable).
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("linked.dir"))));

    // No backup and no temporary file stay behind.
    const QStringList left = QDir(m_folder).entryList(QDir::Files);
    EXPECT_EQ(left, (QStringList{"linked.dir", "round.dir"}));

    auto back = CArvoDirectory::create();
    // Loading into a new directory shows that the file alone rebuilds order, kinds, identifiers
    // and nesting.
    ASSERT_TRUE(back->Load(file));
    EXPECT_EQ(names(*back->SubEntries()), (QStringList{"Log", "Group", "Link"}));
    const auto g = back->SubEntries()->Item(2);
    EXPECT_EQ(g->GUID(), group->GUID());
    EXPECT_EQ(g->EntryType(), AVSubTree);
    EXPECT_EQ(names(*g->SubEntries()), (QStringList{"G1", "Gé2"}));
    EXPECT_EQ(back->SubEntries()->Item(3)->EntryType(), AVDirectory);
    EXPECT_EQ(back->SubEntries()->Item(1)->Location(), QStringLiteral("/srv/logs/one"));
}

TEST_F(DirFixture, RecordsNameTheGroupThatHoldsTheEntry)
{
    // Entries whose own parent reference disagrees with where they sit in the tree.
    auto dir = CArvoDirectory::create();
    const QString file = path(QStringLiteral("holder.dir"));
    ASSERT_TRUE(dir->Load(file));
    auto groupA = makeEntry(AVSubTree, QStringLiteral("A"));
    auto groupB = makeEntry(AVSubTree, QStringLiteral("B"));
    ASSERT_TRUE(dir->AddSubEntry(groupA));
    ASSERT_TRUE(dir->AddSubEntry(groupB));
    auto unset = makeEntry(AVLog, QStringLiteral("unset"), QStringLiteral("/u"));   // put in A's list directly
    ASSERT_TRUE(groupA->SubEntries()->AddEntry(unset));
    auto moved = makeEntry(AVLog, QStringLiteral("moved"), QStringLiteral("/m"));   // still names A, sits in B
    ASSERT_TRUE(groupA->AddSubEntry(moved));
    ASSERT_TRUE(groupA->SubEntries()->RemoveEntry(moved->GUID()));
    ASSERT_TRUE(groupB->SubEntries()->AddEntry(moved));
    auto top = makeEntry(AVLog, QStringLiteral("top"), QStringLiteral("/t"));      // top level, names B
    top->setParentEntry(groupB->GUID());
    ASSERT_TRUE(dir->SubEntries()->AddEntry(top));
    ASSERT_TRUE(dir->Save());

    const QByteArray bytes = readFile(file);
    ASSERT_EQ(bytes.size(), 6 * 430);
    // The parent field must come from the place in the tree, not from the entry. Record 3 is
    // "unset" in A, record 5 is "moved" in B although it names A, and record 6 is "top", blank
    // although it names B.
    const struct {
        int record;   // from 1
        QString parent;
    } expected[] = {{2, QString()}, {3, groupA->GUID()}, {4, QString()}, {5, groupB->GUID()}, {6, QString()}};
    for (const auto& e : expected)
        EXPECT_EQ(bytes.mid((e.record - 1) * 430 + 360, 36), field(e.parent.toLatin1(), 36)) << e.record;

    auto back = CArvoDirectory::create();
    ASSERT_TRUE(back->Load(file));
    // Had the entries' own references been written, "moved" would now be in A and "top" in B.
    EXPECT_EQ(names(*back->SubEntries()), (QStringList{"A", "B", "top"}));
    EXPECT_EQ(names(*back->SubEntries()->Item(1)->SubEntries()), QStringList{"unset"});
    EXPECT_EQ(names(*back->SubEntries()->Item(2)->SubEntries()), QStringList{"moved"});
}

TEST_F(DirFixture, NestedGroupsKeepTheirPlaceAfterLoading)
{
    // Three levels deep, so an inner group has to be both a child and a parent after loading.
    auto dir = CArvoDirectory::create();
    const QString file = path(QStringLiteral("nested.dir"));
    ASSERT_TRUE(dir->Load(file));
    auto outer = makeEntry(AVSubTree, QStringLiteral("outer"));
    auto inner = makeEntry(AVSubTree, QStringLiteral("inner"));
    auto deep = makeEntry(AVLog, QStringLiteral("deep"), QStringLiteral("/srv/deep"));
    ASSERT_TRUE(dir->AddSubEntry(outer));
    ASSERT_TRUE(outer->AddSubEntry(inner));
    ASSERT_TRUE(inner->AddSubEntry(deep));
    ASSERT_TRUE(dir->Save());

    auto back = CArvoDirectory::create();
    ASSERT_TRUE(back->Load(file));
    EXPECT_EQ(names(*back->SubEntries()), QStringList{"outer"});
    const auto o = back->SubEntries()->Item(1);
    ASSERT_EQ(o->SubEntries()->Count(), 1);
    const auto i = o->SubEntries()->Item(1);
    EXPECT_EQ(i->Name(), QStringLiteral("inner"));
    ASSERT_TRUE(i->SubEntries());
    EXPECT_EQ(names(*i->SubEntries()), QStringList{"deep"});
    EXPECT_FALSE(back->DataChanged());
    // The rename has to reach the directory through two groups, so each loaded entry must know the
    // directory it belongs to.
    i->SubEntries()->Item(1)->setName(QStringLiteral("renamed"));   // a change deep down marks the file
    EXPECT_TRUE(back->DataChanged());
}

TEST_F(DirFixture, LongIdentifiersFromOlderFilesStillFindTheirGroup)
{
    // A 38-character identifier is cut to 34 in the GUID field but to 36 in a parent reference.
    const QByteArray longId = "{0123ABCD-0123-4567-89AB-0123456789AB}";
    const QString file = path(QStringLiteral("long.dir"));
    // The child names 36 of the 38 characters and the group is stored with 34. A plain comparison
    // would not find the group, and the child would end at the top level, so only the first 34
    // characters may count.
    writeFile(file, headerRecord("") + record("group", "", 2, "", longId) + record("child", "/c", 0, longId, "{C}"));
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(file));
    ASSERT_EQ(dir->SubEntries()->Count(), 1);
    EXPECT_EQ(names(*dir->SubEntries()->Item(1)->SubEntries()), QStringList{"child"});
}

TEST_F(DirFixture, RecordOrderDoesNotDecideWhereAnEntryGoes)
{
    // Files edited by other tools may list a child before its group, or a group before its parent.
    struct Case {
        // Placing entries needs all groups to be known first. Groups that name each other have no
        // way up to the top level, so both are put there and neither is lost; a group that names
        // itself goes to the top level too and keeps its children.
        const char* name;
        QByteArray records;
        QStringList top;        // names at the top level, in file order
        QStringList inGroup;    // names inside the group called "group"
    };
    const QList<Case> cases{
        {"child before its group",
         record("child", "/c", 0, "{G}", "{C}") + record("group", "", 2, "", "{G}"), {"group"}, {"child"}},
        {"inner group before the outer one",
         record("deep", "/d", 0, "{I}", "{D}") + record("inner", "", 2, "{G}", "{I}") + record("group", "", 2, "", "{G}"),
         {"group"}, {"inner"}},
        {"groups that name each other as parent stay reachable",
         record("group", "", 2, "{B}", "{G}") + record("b", "", 2, "{G}", "{B}"), {"group", "b"}, {}},
        {"a group that names itself",
         record("group", "", 2, "{G}", "{G}") + record("x", "/x", 0, "{G}", "{X}"), {"group"}, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("order.dir"));
        writeFile(file, headerRecord("{D0}") + c.records);
        auto dir = CArvoDirectory::create();
        ASSERT_TRUE(dir->Load(file));
        EXPECT_EQ(names(*dir->SubEntries()), c.top);
        std::shared_ptr<CArvoDirEntry> group;
        // Looks for the group by name, since its position differs from case to case.
        for (int i = 1; i <= dir->SubEntries()->Count(); ++i) {
            if (dir->SubEntries()->Item(i)->Name() == QStringLiteral("group"))
                group = dir->SubEntries()->Item(i);
        }
        ASSERT_TRUE(group);
        EXPECT_EQ(group->SubEntries() ? names(*group->SubEntries()) : QStringList{}, c.inGroup);
    }
}

TEST_F(DirFixture, BlankIdentifierRecordsAreSkipped)
{
    const QString file = path(QStringLiteral("blank.dir"));
    // An entry that nothing can refer to is left out, without failing the load or stopping the
    // records after it.
    writeFile(file, headerRecord("{D}") + record("skip me", "/x", 0, "", "") + record("keep", "/y", 0, "", "{K}"));
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(file));
    EXPECT_EQ(names(*dir->SubEntries()), QStringList{"keep"});
}

TEST_F(DirFixture, FieldsLoseOnlyTheirBlankPadding)
{
    QByteArray nulPadded = record("nul", "/n", 0, "", "{N}");
    // Replaces bytes 3 to 99, the rest of the 100-byte name field. A zero ends the text just as
    // blank padding does.
    nulPadded.replace(3, 97, QByteArray(97, '\0'));   // name "nul" padded with zero bytes
    const QString file = path(QStringLiteral("padding.dir"));
    // Only blanks are removed at both ends: the tabs stay part of the name, and the blank inside
    // "/srv/a b" stays as well.
    writeFile(file, headerRecord("{P}") + record("\tTabbed\t", "  /srv/a b  ", 0, "", "  {T}") + nulPadded);
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(file));
    ASSERT_EQ(dir->SubEntries()->Count(), 2);
    const auto t = dir->SubEntries()->Item(1);
    EXPECT_EQ(t->Name(), QStringLiteral("\tTabbed\t"));
    EXPECT_EQ(t->Location(), QStringLiteral("/srv/a b"));
    EXPECT_EQ(t->GUID(), QStringLiteral("{T}"));
    EXPECT_EQ(dir->SubEntries()->Item(2)->Name(), QStringLiteral("nul"));
}

TEST_F(DirFixture, DamagedFilesKeepWhatWasReadable)
{
    // The first file ends after 200 bytes of a record and the second within its header; the
    // entries read before the tear are kept. In the third, kind 9999 is no group, so the record
    // that names it as parent goes to the top level.
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"torn last record", headerRecord("{D}") + record("a", "/a", 0, "", "{A}") + record("b", "/b", 0, "", "{B}").left(200),
         QStringList{"a"}},
        {"torn header", headerRecord("{D}").left(100), QStringList{}},
        {"garbage kind", headerRecord("{D}") + record("odd", "/o", 9999, "", "{O}") + record("ok", "/k", 0, "{O}", "{K}"),
         QStringList{"odd", "ok"}},
    };
    for (const Case& c : cases) {
        const QString file = path(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        writeFile(file, c.bytes);
        auto dir = CArvoDirectory::create();
        const bool ok = dir->Load(file);
        EXPECT_EQ(names(*dir->SubEntries()), c.expected) << c.name;
        // A length that is no multiple of 430 is what marks a file as damaged here; an unknown
        // kind alone does not make Load fail.
        if (c.bytes.size() % 430 != 0) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_TRUE(CAVComUtils::AVControlsLastError().contains(QStringLiteral("damaged"))) << c.name;
        } else {
            EXPECT_TRUE(ok) << c.name;
        }
        EXPECT_EQ(readFile(file), c.bytes) << c.name;   // reading never changes the file
        EXPECT_EQ(dir->Filename(), file);
    }
}

TEST_F(DirFixture, FilesLinkingToEachOtherLoadOnceAndSurviveASave)
{
    const QString a = path(QStringLiteral("a.dir"));
    const QString b = path(QStringLiteral("b.dir"));
    const QByteArray aBytes = headerRecord("{A}") + record("a-log", "/a", 0, "", "{AL}") + record("to b", b.toUtf8(), 1, "", "{AB}");
    const QByteArray bBytes = headerRecord("{B}") + record("b-log", "/b", 0, "", "{BL}") + record("to a", a.toUtf8(), 1, "", "{BA}");
    writeFile(a, aBytes);
    writeFile(b, bBytes);

    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(a));
    const auto toB = dir->SubEntries()->Item(QStringLiteral("{AB}"));
    ASSERT_TRUE(toB);
    const auto bDir = toB->SubDirectory();
    EXPECT_EQ(names(*bDir->SubEntries()), (QStringList{"b-log", "to a"}));
    // The file a.dir is still being loaded when b.dir links back to it, so this link gets an empty
    // directory that cannot be edited. Loading it again would go round without end.
    const auto backToA = bDir->SubEntries()->Item(QStringLiteral("{BA}"))->SubDirectory();
    EXPECT_EQ(backToA->SubEntries()->Count(), 0);
    EXPECT_FALSE(backToA->CanEdit());

    // Search through the links ends too.
    const auto all = dir->Search(QStringLiteral("*"), {}, {}, {}, -1, true, true);
    // The two logs and the two links, each found once.
    EXPECT_EQ(all->Count(), 4);

    // Saving must not write the empty stand-in over a.dir.
    ASSERT_TRUE(dir->Save());
    // Both files are read again from disk, since the tree in memory would look right even if a
    // file had been overwritten.
    auto again = CArvoDirectory::create();
    ASSERT_TRUE(again->Load(a));
    EXPECT_EQ(names(*again->SubEntries()), (QStringList{"a-log", "to b"}));
    auto bAgain = CArvoDirectory::create();
    ASSERT_TRUE(bAgain->Load(b));
    EXPECT_EQ(names(*bAgain->SubEntries()), (QStringList{"b-log", "to a"}));
}

TEST_F(DirFixture, AFileLinkingToItselfStops)
{
    const QString a = path(QStringLiteral("self.dir"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("sub"))));
    // alias.dir is a symbolic link to self.dir, so only resolving the path, and not comparing
    // text, can tell that both are one file.
    ASSERT_TRUE(QFile::link(a, path(QStringLiteral("alias.dir"))));
    // However the link spells the file, it is the one being loaded.
    const QString spellings[] = {a, path(QStringLiteral("./self.dir")), path(QStringLiteral("sub/../self.dir")),
                                 path(QStringLiteral("alias.dir"))};
    for (const QString& link : spellings) {
        SCOPED_TRACE(link.toStdString());
        // The file is written anew for each spelling, so every round starts with a link to itself
        // under a different name.
        writeFile(a, headerRecord("{S}") + record("me", link.toUtf8(), 1, "", "{M}"));
        auto dir = CArvoDirectory::create();
        ASSERT_TRUE(dir->Load(a));
        const auto linked = dir->SubEntries()->Item(1)->SubDirectory();
        ASSERT_TRUE(linked);
        EXPECT_EQ(linked->SubEntries()->Count(), 0);
        // The directory behind the link must not be editable, or saving it would put an empty file
        // in place of the one being loaded.
        EXPECT_FALSE(linked->CanEdit());
    }
}

TEST_F(DirFixture, LinkedFilesAreNeverCreatedByLoadingOrSaving)
{
    const QString a = path(QStringLiteral("main.dir"));
    const QString missing = path(QStringLiteral("sub/missing.dir"));
    writeFile(a, headerRecord("{M}") + record("gone", missing.toUtf8(), 1, "", "{G}"));
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(a));
    const auto linked = dir->SubEntries()->Item(1)->SubDirectory();
    // A missing linked file gives an empty directory instead of a failed load, and its folder is
    // not created either. This differs from loading a missing file by its own name, which creates
    // it.
    EXPECT_EQ(linked->SubEntries()->Count(), 0);
    EXPECT_FALSE(linked->CanEdit());
    EXPECT_FALSE(QFileInfo::exists(missing));
    ASSERT_TRUE(dir->Save());
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Saving the linked directory on its own must be refused as well, not just skipped when the
    // main file is saved.
    EXPECT_FALSE(linked->Save());
    EXPECT_EQ(CAVComUtils::AVControlsLastError(), QStringLiteral("You tried to save a directory that can not be edited."));
}

TEST_F(DirFixture, LinksToThingsThatAreNotFilesAreNotFollowed)
{
    const QString fifo = path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString a = path(QStringLiteral("odd.dir"));
    writeFile(a, headerRecord("{O}") + record("pipe", fifo.toUtf8(), 1, "", "{P}")
                     + record("folder", m_folder.toUtf8(), 1, "", "{F}") + record("log", "/l", 0, "", "{L}"));
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(a));   // must not wait on the pipe
    EXPECT_EQ(names(*dir->SubEntries()), (QStringList{"pipe", "folder", "log"}));
    // Positions 1 and 2 are the pipe and the folder. Both stay as entries, so a later save keeps
    // the links, but nothing is read through them.
    for (int i = 1; i <= 2; ++i) {
        const auto linked = dir->SubEntries()->Item(i)->SubDirectory();
        EXPECT_EQ(linked->SubEntries()->Count(), 0);
        EXPECT_FALSE(linked->CanEdit());
    }
    auto direct = CArvoDirectory::create();
    // Naming the pipe directly fails the load, whereas a link to it leaves the main file's load
    // successful.
    EXPECT_FALSE(direct->Load(fifo));
    EXPECT_FALSE(direct->CanEdit());
}

TEST_F(DirFixture, SaveRefusesTargetsThatAreNotFiles)
{
    const QString fifo = path(QStringLiteral("save-pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path(QStringLiteral("save-folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both targets exist but neither is a regular file. A save that replaced the path by a renamed
    // temporary file could otherwise remove the pipe.
    for (const QString& target : {fifo, folder}) {
        auto dir = CArvoDirectory::create();
        ASSERT_TRUE(dir->AddSubEntry(makeEntry(AVLog, QStringLiteral("x"), QStringLiteral("/x"))));
        CAVComUtils::setAVControlsLastError(QString());
        EXPECT_FALSE(dir->Save(target)) << target.toStdString();   // must not wait on the pipe
        EXPECT_EQ(CAVComUtils::AVControlsLastError(),
                  QStringLiteral("You tried to save a directory that can not be edited."));
        // A failed save must not give the directory the refused name, or a later Save without a
        // name would aim at it.
        EXPECT_TRUE(dir->Filename().isEmpty());
    }
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    // QDir::Files lists neither the folder nor the pipe, so an empty list means that no temporary
    // file was left.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files), QStringList{});
}

TEST_F(DirFixture, AGroupInsideItselfDoesNotHangSaveOrSearch)
{
    auto dir = CArvoDirectory::create();
    auto group = makeEntry(AVSubTree, QStringLiteral("loop"));
    ASSERT_TRUE(dir->AddSubEntry(group));
    // Adding refuses the loop; a list handed over whole can still make one.
    ASSERT_FALSE(group->SubEntries()->AddEntry(group));
    // The list has no owner yet, so the group can be put in and the loop is closed by
    // setSubEntries.
    auto inside = std::make_shared<CArvoDirEntryList>();
    ASSERT_TRUE(inside->AddEntry(group));
    group->setSubEntries(inside);
    EXPECT_EQ(dir->Search(QStringLiteral("loop"), {}, {}, {}, -1, true, true)->Count(), 1);
    ASSERT_TRUE(dir->Save(path(QStringLiteral("loop.dir"))));
    // The header, the group at the top level and the group once more as its own child make three
    // records. There the writing stops, because the group is already being written.
    EXPECT_EQ(readFile(path(QStringLiteral("loop.dir"))).size(), 3 * 430);
    group->SubEntries()->Clear();   // break the ownership cycle
}

TEST_F(DirFixture, ReadOnlyFileLoadsButIsNotSaved)
{
    const QString file = path(QStringLiteral("ro.dir"));
    writeFile(file, headerRecord("{R}") + record("kept", "/k", 0, "", "{K}"));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Optional because the flag is needed only for users whom file permissions do not stop. It is
    // cleared again when the test leaves this scope, also through the skip.
    std::optional<ImmutableFile> immutable;
    if (QFile(file).open(QIODevice::WriteOnly | QIODevice::Append)) {
        // This user may write any file: make it unwritable through the file system instead.
        immutable.emplace(file);
        // The probe opens for appending, which does not truncate the file. If the file can still
        // be written, the test cannot show anything and is skipped.
        if (!immutable->isSet() || QFile(file).open(QIODevice::WriteOnly | QIODevice::Append))
            GTEST_SKIP() << "this user can write read-only files";
    }
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(file));
    EXPECT_FALSE(dir->CanEdit());
    EXPECT_EQ(names(*dir->SubEntries()), QStringList{"kept"});
    // Loading succeeds and the entries can be read; only writing is refused, with the same message
    // as for other directories that cannot be edited.
    EXPECT_FALSE(dir->Save());
    EXPECT_EQ(CAVComUtils::AVControlsLastError(), QStringLiteral("You tried to save a directory that can not be edited."));
}

TEST_F(DirFixture, SaveKeepsPermissionsAndAStaleBackup)
{
    const QString file = path(QStringLiteral("perm.dir"));
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(file));
    // Saving puts a new file in the place of the old one, so the permissions have to be carried
    // over explicitly. Group write is set here because a newly created file often lacks it.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::WriteGroup | QFileDevice::ReadOther);
    const QByteArray stale = "an earlier directory file";
    writeFile(file + QStringLiteral(".bak"), stale);
    ASSERT_TRUE(dir->AddSubEntry(makeEntry(AVLog, QStringLiteral("x"), QStringLiteral("/x"))));
    ASSERT_TRUE(dir->Save());
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::WriteGroup | QFileDevice::ReadOther),
              QFileDevice::WriteGroup | QFileDevice::ReadOther);
    // A file of that name that was there before the save belongs to someone else and must neither
    // be used as the backup nor be removed.
    EXPECT_EQ(readFile(file + QStringLiteral(".bak")), stale);
    EXPECT_EQ(readFile(file).size(), 2 * 430);
}

TEST_F(DirFixture, AFailedReplaceLeavesNothingBehind)
{
    const QString file = path(QStringLiteral("blocked.dir"));
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(file));
    ASSERT_TRUE(dir->AddSubEntry(makeEntry(AVLog, QStringLiteral("x"), QStringLiteral("/x"))));
    // Something that cannot be replaced by a file now stands at the directory's path.
    ASSERT_TRUE(QFile::remove(file));
    // A folder with content cannot be replaced by renaming a file onto it, so the save fails in
    // its last step, after the new file was written.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
    EXPECT_FALSE(dir->Save());
    EXPECT_EQ(CAVComUtils::AVControlsLastError(), QStringLiteral("Directory file is locked"));
    // The changes have not reached the disk, so the directory must still count as changed and a
    // later save can try again.
    EXPECT_TRUE(dir->DataChanged());
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files), QStringList{});
}

TEST_F(DirFixture, SaveUnderANewName)
{
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->AddSubEntry(makeEntry(AVLog, QStringLiteral("x"), QStringLiteral("/x"))));
    const QString file = path(QStringLiteral("named.dir"));
    // Saving under a name works without a Load before it, and the name becomes the directory's
    // own.
    ASSERT_TRUE(dir->Save(file));
    EXPECT_EQ(dir->Filename(), file);
    EXPECT_EQ(readFile(file).size(), 2 * 430);
    EXPECT_FALSE(dir->Save(path(QStringLiteral("no/such/folder/x.dir"))));
    // The failed save into a missing folder must not replace the name under which the directory
    // was last saved.
    EXPECT_EQ(dir->Filename(), file);
}

// ---- search ---------------------------------------------------------------------------------

TEST(LikeMatch, PatternTable)
{
    // The pattern has to match the whole text, with regard to case: * takes any run of characters,
    // even none, ? exactly one, # one digit, [a-z] one character of the set and [!abc] one outside
    // it. A bracket that is never closed matches nothing, not even itself.
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"News Desk", "News*", true},  {"news desk", "News*", false}, {"abc", "a?c", true},
        {"ac", "a?c", false},          {"a1c", "a#c", true},          {"abc", "a#c", false},
        {"b", "[abc]", true},          {"d", "[abc]", false},         {"d", "[!abc]", true},
        {"m", "[a-z]", true},          {"M", "[a-z]", false},         {"", "*", true},
        {"abc", "*c", true},           {"abc", "*b", false},          {"aXbXc", "a*b*c", true},
        {"abc", "abc", true},          {"abcd", "abc", false},        {"a[", "a[", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CArvoDirectory::likeMatch(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.match)
            << c.text << " ~ " << c.pattern;
}

TEST(CArvoDirectorySearch, CriteriaTable)
{
    auto dir = CArvoDirectory::create();
    auto news1 = makeEntry(AVLog, QStringLiteral("News One"), QStringLiteral("/srv/n1"));
    auto news2 = makeEntry(AVLog, QStringLiteral("news two"), QStringLiteral("/srv/n2"));
    auto group = makeEntry(AVSubTree, QStringLiteral("Group"));
    auto inner = makeEntry(AVLog, QStringLiteral("News Inner"), QStringLiteral("/srv/in"));
    auto link = makeEntry(AVDirectory, QStringLiteral("Link"), QStringLiteral("/srv/link.dir"));
    for (const auto& e : {news1, news2, group, link})
        ASSERT_TRUE(dir->AddSubEntry(e));
    ASSERT_TRUE(group->AddSubEntry(inner));
    // The link already has an empty directory from the moment its kind was set, so an entry can be
    // added without any file behind it.
    ASSERT_TRUE(link->SubDirectory()->AddSubEntry(makeEntry(AVLog, QStringLiteral("News Far"), QStringLiteral("/far"))));

    // An entry is found when any one of the given criteria fits, and a search without criteria
    // finds nothing. A kind of -1 means that no kind is asked for, as 0 already stands for a log.
    // The last two arguments let the search go into groups and through links.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<CArvoDirEntryList>()> search;
        QStringList expected;
    } cases[] = {
        {"no criteria", [&] { return dir->Search(); }, {}},
        {"name word*", [&] { return dir->Search(QStringLiteral("News*")); }, {"News One"}},
        {"name into groups", [&] { return dir->Search(QStringLiteral("News*"), {}, {}, {}, -1, true); },
         {"News One", "News Inner"}},
        {"name into links", [&] { return dir->Search(QStringLiteral("News*"), {}, {}, {}, -1, false, true); },
         {"News One", "News Far"}},
        {"kind", [&] { return dir->Search({}, {}, {}, {}, AVSubTree); }, {"Group"}},
        {"location", [&] { return dir->Search({}, QStringLiteral("/srv/n#")); }, {"News One", "news two"}},
        {"guid", [&] { return dir->Search({}, {}, inner->GUID(), {}, -1, true); }, {"News Inner"}},
        {"parent ref", [&] { return dir->Search({}, {}, {}, group->GUID(), -1, true); }, {"News Inner"}},
        {"any criterion", [&] { return dir->Search(QStringLiteral("Group"), QStringLiteral("/srv/n1")); },
         {"News One", "Group"}},
        {"reached twice, listed once",
         [&] { return dir->Search(QStringLiteral("*"), QStringLiteral("*"), {}, {}, AVLog, true, true); },
         {"News One", "news two", "Group", "News Inner", "Link", "News Far"}},
    };
    for (const Case& c : cases) {
        const auto result = c.search();
        // The order is that of the tree, not of the criteria: "News One", found by location, comes
        // before "Group", found by name.
        EXPECT_EQ(names(*result), c.expected) << c.what;
        // The result list has no owner, so the entries stay with the directory they were found in.
        EXPECT_EQ(result->owner(), nullptr);
    }
    // The results are the entries themselves.
    EXPECT_EQ(dir->Search(QStringLiteral("Group"))->Item(1), group);
}

// ---- linked files that are not whole directory files ---------------------------------------

TEST_F(DirFixture, LinkedFilesThatDidNotLoadWholeAreNeverWritten)
{
    struct Case {
        const char* what;
        QByteArray linkedBytes;
    };
    // The second file is 2 * 430 bytes long, so its length alone looks right and only its content
    // shows that it is no directory file. The third keeps one readable record, and writing it back
    // would lose the torn rest for good.
    const QList<Case> cases{
        {"short text file", "station notes: do not delete\n"},
        {"text file of whole records", QByteArray(860, 'x')},
        {"directory file torn in its last record",
         headerRecord("{L}") + record("kept", "/k", 0, "", "{K}") + record("lost", "/l", 0, "", "{X}").left(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString linkedFile = path(QStringLiteral("linked.txt"));
        const QString mainFile = path(QStringLiteral("main.dir"));
        writeFile(linkedFile, c.linkedBytes);
        writeFile(mainFile, headerRecord("{M}") + record("link", linkedFile.toUtf8(), 1, "", "{LINK}"));

        auto dir = CArvoDirectory::create();
        // The result is not checked here, because the cases are about what happens to the linked
        // file afterwards.
        dir->Load(mainFile);
        const auto link = dir->SubEntries()->Item(QStringLiteral("{LINK}"));
        ASSERT_TRUE(link);
        const auto linked = link->SubDirectory();
        EXPECT_FALSE(linked->LoadedWhole());
        // Changes the linked directory, as an unchanged one would not be written in any case and
        // the test would prove nothing.
        ASSERT_TRUE(link->AddSubEntry(makeEntry(AVLog, QStringLiteral("new"), QStringLiteral("/n"))));
        EXPECT_TRUE(linked->DataChanged());

        EXPECT_TRUE(dir->Save());   // the main file itself is whole and is written
        EXPECT_EQ(readFile(linkedFile), c.linkedBytes);
        EXPECT_FALSE(linked->Save());   // nor on its own, without a name
        EXPECT_TRUE(CAVComUtils::AVControlsLastError().contains(QStringLiteral("did not load whole")));
        EXPECT_EQ(readFile(linkedFile), c.linkedBytes);
        // Refusal has to come before the file is touched, so not even a backup may appear.
        EXPECT_FALSE(QFileInfo::exists(linkedFile + QStringLiteral(".bak")));
    }
}

TEST_F(DirFixture, LinkedDirectoryFilesAreWrittenOnlyWhenTheyChanged)
{
    const QString a = path(QStringLiteral("a.dir"));
    const QString b = path(QStringLiteral("b.dir"));
    const QByteArray bBytes = headerRecord("{B}") + record("b-log", "/b", 0, "", "{BL}");
    writeFile(b, bBytes);
    writeFile(a, headerRecord("{A}") + record("to b", b.toUtf8(), 1, "", "{AB}"));
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(a));
    const auto link = dir->SubEntries()->Item(1);
    EXPECT_TRUE(link->SubDirectory()->LoadedWhole());

    // Nothing was changed, so saving the main file must leave b.dir alone down to its header.
    ASSERT_TRUE(dir->Save());
    EXPECT_EQ(readFile(b), bBytes);   // untouched: record 1 would name a new temporary file otherwise

    ASSERT_TRUE(link->AddSubEntry(makeEntry(AVLog, QStringLiteral("added"), QStringLiteral("/n"))));
    // Now the linked directory has changed, and saving the main directory writes it along without
    // a call of its own.
    ASSERT_TRUE(dir->Save());
    auto back = CArvoDirectory::create();
    ASSERT_TRUE(back->Load(b));
    EXPECT_EQ(names(*back->SubEntries()), (QStringList{"b-log", "added"}));
}

TEST_F(DirFixture, AMainFileThatIsNoDirectoryFileIsNotWrittenOver)
{
    const QString file = path(QStringLiteral("notes.txt"));
    // 430 bytes are exactly one record, the length of an empty directory file, so the content has
    // to give it away.
    const QByteArray text(430, 'n');
    writeFile(file, text);
    auto dir = CArvoDirectory::create();
    dir->Load(file);
    EXPECT_FALSE(dir->LoadedWhole());
    ASSERT_TRUE(dir->AddSubEntry(makeEntry(AVLog, QStringLiteral("x"), QStringLiteral("/x"))));
    // Save without a name would write over the text file that was loaded, so it is refused even
    // though the user may write the file.
    EXPECT_FALSE(dir->Save());
    EXPECT_EQ(readFile(file), text);
    // Saving under a name the caller chose is the caller's decision.
    ASSERT_TRUE(dir->Save(path(QStringLiteral("new.dir"))));
    // The directory now stands for the new file, which it wrote itself, so saving without a name
    // works again.
    EXPECT_TRUE(dir->Save());
}

// ---- identifiers longer than the file's field -------------------------------------------------

TEST_F(DirFixture, ALogsFullGuidFindsItsEntryAfterSaveAndLoad)
{
    // The file keeps 34 of these 38 characters, so after loading the entry has a shorter
    // identifier than the log itself. Lookups must treat both forms as the same.
    const QString logGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");   // 38 characters
    const QString groupGuid = QStringLiteral("{0123ABCD-0123-4567-89AB-0123456789AB}");
    const QString file = path(QStringLiteral("guids.dir"));
    {
        auto dir = CArvoDirectory::create();
        ASSERT_TRUE(dir->Load(file));
        auto group = makeEntry(AVSubTree, QStringLiteral("group"));
        group->setGUID(groupGuid);
        auto log = makeEntry(AVLog, QStringLiteral("log"), QStringLiteral("/srv/log"));
        log->setGUID(logGuid);
        auto other = makeEntry(AVLog, QStringLiteral("other"), QStringLiteral("/srv/other"));
        ASSERT_TRUE(dir->AddSubEntry(group));
        ASSERT_TRUE(group->AddSubEntry(log));
        ASSERT_TRUE(group->AddSubEntry(other));
        // In memory the full identifier and the stored form are one.
        EXPECT_EQ(group->SubEntries()->Item(logGuid.left(34)), log);
        // Both forms already match before saving, so a search gives the same answer before and
        // after the round trip.
        EXPECT_EQ(dir->Search({}, {}, logGuid, {}, -1, true)->Count(), 1);
        ASSERT_TRUE(dir->Save());
    }
    auto back = CArvoDirectory::create();
    ASSERT_TRUE(back->Load(file));
    ASSERT_EQ(back->SubEntries()->Count(), 1);
    // The loaded group holds the 34-character form, and the full identifier is cut to the same
    // length before comparing.
    const auto group = back->SubEntries()->Item(groupGuid);
    ASSERT_TRUE(group);
    const auto log = group->SubEntries()->Item(logGuid);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->Name(), QStringLiteral("log"));
    EXPECT_EQ(log->GUID(), logGuid.left(34));   // the stored format is kept

    struct Case {
        const char* what;
        QString guid, parentRef;
        QStringList expected;
    } cases[] = {
        {"full GUID", logGuid, {}, {"log"}},
        {"full GUID in other letter case", logGuid.toLower(), {}, {"log"}},
        {"stored characters", logGuid.left(34), {}, {"log"}},
        {"wildcard over the stored characters", QStringLiteral("{6F9619FF*"), {}, {"log"}},
        {"another GUID", QStringLiteral("{7F9619FF-8B86-D011-B42D-00C04FC964FF}"), {}, {}},
        {"group's full GUID as parent", {}, groupGuid, {"log", "other"}},
    };
    // The cut applies to the search text for identifiers and for parent references alike. A
    // pattern still works as long as it fits the stored characters, and an identifier that differs
    // in its first part finds nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(*back->Search({}, {}, c.guid, c.parentRef, -1, true)), c.expected);
    }
    // Moving within the group finds the group through the identifier the entry names.
    log->MoveDown();
    EXPECT_EQ(names(*group->SubEntries()), (QStringList{"other", "log"}));
}

// ---- groups whose record follows their children, and deep nesting ---------------------------

TEST_F(DirFixture, ChildrenListedBeforeTheirGroupBelongToTheDirectory)
{
    const QString file = path(QStringLiteral("late.dir"));
    // The records run from the innermost entries outwards, so a child is read before its group is
    // known, and "inner" before the group that holds it.
    writeFile(file, headerRecord("{D}") + record("deep1", "/d1", 0, "{I}", "{D1}") + record("deep2", "/d2", 0, "{I}", "{D2}")
                        + record("inner", "", 2, "{G}", "{I}") + record("c1", "/c1", 0, "{G}", "{C1}")
                        + record("group", "", 2, "", "{G}"));
    auto dir = CArvoDirectory::create();
    ASSERT_TRUE(dir->Load(file));
    const auto group = dir->SubEntries()->Item(QStringLiteral("{G}"));
    ASSERT_TRUE(group);
    const auto inner = group->SubEntries()->Item(QStringLiteral("{I}"));
    ASSERT_TRUE(inner);
    const auto deep1 = inner->SubEntries()->Item(QStringLiteral("{D1}"));
    ASSERT_TRUE(deep1);
    // Entries that waited for their group must belong to the directory just like those placed at
    // once; otherwise renaming would not mark the file and moving would raise.
    for (const auto& e : {group, inner, deep1, group->SubEntries()->Item(QStringLiteral("{C1}"))})
        EXPECT_EQ(e->ParentDirectory(), dir) << e->Name().toStdString();
    EXPECT_FALSE(dir->DataChanged());
    deep1->setName(QStringLiteral("renamed"));
    EXPECT_TRUE(dir->DataChanged());
    // Moving needs both the directory and the list that holds the entry, so it fails if either was
    // not set when the late group was filled in.
    EXPECT_NO_THROW(deep1->MoveDown());
    EXPECT_EQ(names(*inner->SubEntries()), (QStringList{"deep2", "renamed"}));
    EXPECT_NO_THROW(inner->MoveDown());
    EXPECT_EQ(names(*group->SubEntries()), (QStringList{"c1", "inner"}));
}

TEST_F(DirFixture, SixtyThousandLevelsOfGroupsLoadSaveAndSearch)
{
    // Deep enough that code which calls itself once per level can be expected to run out of stack,
    // so loading, copying, searching, saving and releasing have to work with loops.
    constexpr int kLevels = 60000;
    // Builds short identifiers such as {L59999}, which fit the 34-character field uncut.
    const auto guidOf = [](int level) { return QByteArray("{L") + QByteArray::number(level) + '}'; };
    struct Case {
        const char* what;
        bool deepestFirst;
    } cases[] = {{"groups before their children", false}, {"children before their groups", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = headerRecord("{DEEP}");
        // Room for the header, the groups and the log: 430 * 60002 bytes, about 26 MB, reserved
        // once so that the array need not be moved while it grows.
        bytes.reserve(430 * (kLevels + 2));
        for (int i = 0; i < kLevels; ++i) {
            // With deepestFirst the first record is level 59999 and the last group is level 0, so
            // no group is known when its child is read.
            const int level = c.deepestFirst ? kLevels - 1 - i : i;
            bytes += record("g" + QByteArray::number(level), "", 2, level == 0 ? QByteArray() : guidOf(level - 1),
                            guidOf(level));
        }
        // The log names the innermost group and comes last in both orders.
        bytes += record("bottom", "/bottom", 0, guidOf(kLevels - 1), "{BOTTOM}");
        const QString file = path(QStringLiteral("deep.dir"));
        writeFile(file, bytes);

        auto dir = CArvoDirectory::create();
        ASSERT_TRUE(dir->Load(file));
        std::shared_ptr<CArvoDirEntry> at = dir->SubEntries()->Item(1);
        int depth = 0;
        // Goes down as long as there is a group with exactly one child, so a level that was lost
        // or attached elsewhere ends the walk early and the depth falls short.
        while (at && at->EntryType() == AVSubTree && at->SubEntries()->Count() == 1) {
            at = at->SubEntries()->Item(1);
            ++depth;
        }
        ASSERT_TRUE(at);
        EXPECT_EQ(depth, kLevels);
        EXPECT_EQ(at->Name(), QStringLiteral("bottom"));
        // Shows that the directory was passed on through all the levels and not just to the upper
        // ones.
        EXPECT_EQ(at->ParentDirectory(), dir);
        // The log is alone in its group, so the move changes nothing; it only has to find its list
        // without raising.
        EXPECT_NO_THROW(at->MoveUp());
        EXPECT_EQ(dir->Search(QStringLiteral("bottom"), {}, {}, {}, -1, true)->Count(), 1);

        // A copy is made without a call per level and holds the whole depth.
        {
            // Held in a block of its own, so the deep copy is also torn down here, while the
            // original still exists.
            const auto copy = dir->CopyDirectory();
            std::shared_ptr<CArvoDirEntry> c = copy->SubEntries()->Item(1);
            int copiedDepth = 0;
            while (c && c->EntryType() == AVSubTree && c->SubEntries()->Count() == 1) {
                c = c->SubEntries()->Item(1);
                ++copiedDepth;
            }
            EXPECT_EQ(copiedDepth, kLevels);
            ASSERT_TRUE(c);
            EXPECT_EQ(c->Name(), QStringLiteral("bottom"));
        }

        ASSERT_TRUE(dir->Save());
        // Saving writes the order of the tree, so both cases end in the same sequence of records
        // whatever order was loaded.
        const QByteArray saved = readFile(file);
        ASSERT_EQ(saved.size(), 430 * (kLevels + 2));
        // Saved in pre-order: the outermost group first, the log last.
        EXPECT_EQ(saved.mid(430, 2), QByteArray("g0"));
        // The log is the last of kLevels + 2 records, so it starts at 430 * (kLevels + 1).
        EXPECT_EQ(saved.mid(430 * (kLevels + 1), 6), QByteArray("bottom"));
        dir.reset();   // tearing the tree down must not need a call per level either
    }
}

}  // namespace
