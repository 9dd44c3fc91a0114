// The manager's new, open, save, merge and close decisions, with every question answered by hooks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Common/Components/DirTree/core/dirtreelogic.h"
#include "directories/core/dirmanagerlogic.h"
#include "directories/core/dirmanagerstrings.h"
#include "directories/core/tests/dirfixtures.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "testsupport/testsandbox.h"

namespace {
// Exercises the directory manager's decisions against real files in a temporary folder, with no
// window open. The fixture fills a set of hooks that log prompts in boxes, hand back preset
// answers and keep the directory and status text they are given. A test sets its answers first,
// calls the logic, then checks the return value, the prompts and the files on disk, often by
// loading them again through a new CArvoDirectory. Two tests call SetUp again for each row of a
// table, so SetUp has to work repeatedly on one fixture.
constexpr int kYes = 6, kNo = 7, kCancel = 2;

class ManagerLogic : public ::testing::Test {
protected:
    // Gives the test a fresh logic object with no directory open. The hooks capture the fixture
    // and read its fields when they are called, so a test may change an answer after this has run.
    // A repeated call does not reset boxes, answers or the preset paths.
    void SetUp() override
    {
        DirManagerStrings::AddDirectoryManagerStrings();
        folder = testsupport::makeTempFolder(QStringLiteral("mgr"));
        // Settings left under this key by an earlier test or table row would otherwise decide what
        // autoOpenLastDir returns.
        RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey());
        DirManagerLogic::Hooks h;
        h.msgBox = [this](const QString& prompt, int) {
            boxes << prompt;
            // Answers are used up in order, and an empty queue counts as Yes, so a test queues
            // answers just where the reply matters.
            return answers.isEmpty() ? kYes : answers.takeFirst();
        };
        h.customBox = [this](const QString& prompt, const QStringList&) {
            boxes << prompt;
            return closeAnswer;
        };
        h.chooseOpen = [this] { return openAnswer; };
        h.chooseSave = [this] {
            ++saveDialogs;
            return saveAnswer;
        };
        h.chooseMerge = [this] { return mergeAnswer; };
        // The directory is read from logic at call time, because logic does not exist yet while
        // this hook is being built. Questions are logged and answered with no, and a null result
        // from addEntry becomes false, which is how the logic learns that an entry was refused.
        h.addToTree = [this](std::shared_ptr<CArvoDirEntry>& e) {
            DirTreeLogic::Prompts p;
            p.askYesNo = [this](const QString& q) {
                boxes << q;
                return false;
            };
            p.show = [this](const QString& t) { boxes << t; };
            auto dir = logic->directory();
            return DirTreeLogic::addEntry(dir, dir, nullptr, e, false, p) != nullptr;
        };
        h.showDirectory = [this](const std::shared_ptr<CArvoDirectory>& d) { shown = d; };
        h.statusText = [this](const QString& t) { status = t; };
        logic = std::make_unique<DirManagerLogic>(h);
    }
    QString path(const QString& name) const { return folder + QStringLiteral("/") + name; }

    QString folder;
    std::unique_ptr<DirManagerLogic> logic;
    QStringList boxes;
    QList<int> answers;
    // The custom box replies with the caption of the pressed button, not with a number as msgBox
    // does.
    QString closeAnswer = QStringLiteral("Don't Save");
    // An empty path stands for a cancelled chooser, which is the state a test starts in.
    QString openAnswer, saveAnswer, mergeAnswer;
    // Counted so that a test can prove a save went to the known file without asking for a name.
    int saveDialogs = 0;
    std::shared_ptr<CArvoDirectory> shown;
    QString status;
};
}  // namespace

// After a refused open the logic must still hold the directory it had before, under its old file
// name.
TEST_F(ManagerLogic, OpenShowsTheFileAndAFailedOpenKeepsThePrevious)
{
    writeDirectoryFile(path(QStringLiteral("a.dir")), {QStringLiteral("L1"), QStringLiteral("L2")});
    ASSERT_TRUE(logic->OpenDirectory(path(QStringLiteral("a.dir"))));
    EXPECT_EQ(shown, logic->directory());
    EXPECT_EQ(status, path(QStringLiteral("a.dir")));
    EXPECT_EQ(topNames(shown), (QStringList{QStringLiteral("L1"), QStringLiteral("L2")}));

    // The folder "gone" is never created, and that is what makes the open fail. A missing file in
    // a folder that exists opens as an empty directory instead.
    const QString missing = path(QStringLiteral("gone/b.dir"));
    EXPECT_FALSE(logic->OpenDirectory(missing));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Invalid or Corrupted Directory File (") + missing + QStringLiteral(")")});
    EXPECT_EQ(logic->directory()->Filename(), path(QStringLiteral("a.dir")));
}

// The temporary folder exists and new.dir does not. This counts as a successful open: it returns
// true, with no entries and no prompt.
TEST_F(ManagerLogic, AVanishedFileInAnExistingFolderOpensEmpty)
{
    ASSERT_TRUE(logic->OpenDirectory(path(QStringLiteral("new.dir"))));
    EXPECT_TRUE(topNames(logic->directory()).isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
}

// A fresh station: the capture program's system directory file and its folder are not there yet.
// It opens empty without a word, and a save writes it where the program reads it.
TEST_F(ManagerLogic, TheSystemDirectoryOfAFreshStationOpensEmptyAndQuietly)
{
    // Here even the folder is missing, which OpenDirectory would refuse with the corrupt message.
    // OpenSystemDirectory has to accept it.
    const QString file = path(QStringLiteral("Directory/default.dir"));
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(logic->OpenSystemDirectory(file));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_TRUE(topNames(logic->directory()).isEmpty());
    EXPECT_EQ(logic->directory()->Filename(), file);
    // The folder did not exist before the open, so by the end of this save both the folder and the
    // file must have been made, without a save dialog being answered.
    EXPECT_TRUE(logic->SaveDirectory(false));
    EXPECT_TRUE(QFileInfo(file).isFile());

    // One that is there and cannot be read is still refused.
    const QString bad = path(QStringLiteral("Other/default.dir"));
    // This makes a folder named default.dir, so the path exists but cannot be read as a file.
    QDir().mkpath(bad);
    EXPECT_FALSE(logic->OpenSystemDirectory(bad));
    EXPECT_EQ(boxes.value(0), QStringLiteral("Invalid or Corrupted Directory File (") + bad + QStringLiteral(")"));
}

// Two kinds of bad input, a folder with a directory file's name and a file of 431 filler bytes,
// must give the same message and leave no directory open.
TEST_F(ManagerLogic, BadFilesGiveTheCorruptMessage)
{
    QDir(folder).mkpath(QStringLiteral("afolder.dir"));
    QFile trunc(path(QStringLiteral("trunc.dir")));
    ASSERT_TRUE(trunc.open(QIODevice::WriteOnly));
    trunc.write(QByteArray(431, 'x'));
    trunc.close();
    for (const QString& bad : {path(QStringLiteral("afolder.dir")), path(QStringLiteral("trunc.dir"))}) {
        // Cleared for each file, so that the first prompt checked below belongs to this one.
        boxes.clear();
        EXPECT_FALSE(logic->OpenDirectory(bad)) << bad.toStdString();
        EXPECT_EQ(boxes.value(0), QStringLiteral("Invalid or Corrupted Directory File (") + bad + QStringLiteral(")"));
    }
    EXPECT_FALSE(logic->directory());
}

// openAnswer is still empty on the first call, so the chooser counts as cancelled and no directory
// appears. The second call gets a path from the same hook and opens it.
TEST_F(ManagerLogic, EmptyNameAsksForAFileAndCancelDoesNothing)
{
    EXPECT_FALSE(logic->OpenDirectory(QString()));
    EXPECT_FALSE(logic->directory());
    writeDirectoryFile(path(QStringLiteral("c.dir")), {QStringLiteral("X")});
    openAnswer = path(QStringLiteral("c.dir"));
    EXPECT_TRUE(logic->OpenDirectory(QString()));
    EXPECT_EQ(topNames(logic->directory()), QStringList{QStringLiteral("X")});
}

TEST_F(ManagerLogic, ChangedDirectoryQuestionBeforeNewAndOpen)
{
    // Answer to "save?" then the save dialog's answer; whether the new directory follows.
    const struct {
        int answer;
        bool saveDialogCancelled;
        bool replaced;
        bool written;
    } cases[] = {
        {kNo, false, true, false},
        {kCancel, false, false, false},
        {kYes, false, true, true},
        {kYes, true, false, false},   // a declined save keeps the edits
    };
    for (const auto& c : cases) {
        // Each row needs a new logic object, or the directory left by the row before would raise
        // its own question in NewDirectory.
        SetUp();
        ASSERT_TRUE(logic->NewDirectory());
        // Holding this pointer keeps the old directory alive, so the comparison below cannot be
        // misled by a new object at the same address.
        auto first = logic->directory();
        first->AddSubEntry(logEntry(QStringLiteral("Edit"), QStringLiteral("/logs/e")));
        // The row depends on this: the question is about unsaved edits, so the directory must
        // count as changed first.
        ASSERT_TRUE(first->DataChanged());
        answers = {c.answer};
        // A new directory has no file name, so answering Yes leads to the save dialog. An empty
        // path makes that dialog a cancelled one.
        saveAnswer = c.saveDialogCancelled ? QString() : path(QStringLiteral("saved.dir"));
        // Starts the row without the file, so that finding it below can only be the result of this
        // row's save.
        QFile::remove(path(QStringLiteral("saved.dir")));
        logic->NewDirectory();
        // Take the last row: Yes is answered, the dialog returns an empty path, the save does not
        // happen, and directory() must still be first with its edit.
        EXPECT_EQ(logic->directory() != first, c.replaced) << c.answer;
        EXPECT_EQ(QFileInfo::exists(path(QStringLiteral("saved.dir"))), c.written) << c.answer;
        EXPECT_EQ(boxes.value(0), QStringLiteral("Do you want to save the current directory?"));
        if (c.replaced) {
            EXPECT_EQ(status, QStringLiteral("New Directory"));
        }
    }
}

// When the user says Yes to saving and the save fails, the open has to be abandoned and the edits
// kept.
TEST_F(ManagerLogic, AFailedSaveBeforeOpenStopsTheOpen)
{
    const QString sub = path(QStringLiteral("sub"));
    QDir().mkpath(sub);
    // The folder exists and d.dir does not, so this opens an empty directory that already has a
    // file name. Later saves therefore need no dialog.
    ASSERT_TRUE(logic->OpenDirectory(sub + QStringLiteral("/d.dir")));
    logic->directory()->AddSubEntry(logEntry(QStringLiteral("E"), QStringLiteral("/logs/e")));
    logic->SaveDirectory(false);
    // This second edit comes after the save, so the directory is changed again and the question
    // will be asked.
    logic->directory()->AddSubEntry(logEntry(QStringLiteral("F"), QStringLiteral("/logs/f")));
    // Removing the folder makes the coming save fail, because its target can no longer be written.
    QDir(sub).removeRecursively();
    // This file is readable, so a refused open can only come from the failed save.
    writeDirectoryFile(path(QStringLiteral("other.dir")), {QStringLiteral("O")});
    // Yes answers the save question, and 1 dismisses the failure text that follows.
    answers = {kYes, 1};
    EXPECT_FALSE(logic->OpenDirectory(path(QStringLiteral("other.dir"))));
    EXPECT_EQ(topNames(logic->directory()), (QStringList{QStringLiteral("E"), QStringLiteral("F")}));
    EXPECT_TRUE(logic->directory()->DataChanged());
    EXPECT_EQ(boxes.size(), 2);   // the question and the failure text
}

// Follows one directory through a cancelled save, a first save, a Save As and a plain save, which
// must go to the file chosen last.
TEST_F(ManagerLogic, SaveAsMovesTheStatusAndSaveWritesThere)
{
    ASSERT_TRUE(logic->NewDirectory());
    // A plain save also needs the dialog while the directory has no file name, and saveAnswer is
    // still empty here.
    EXPECT_FALSE(logic->SaveDirectory(false));   // cancelled dialog
    EXPECT_EQ(saveDialogs, 1);
    logic->directory()->AddSubEntry(logEntry(QStringLiteral("A"), QStringLiteral("/logs/a")));
    saveAnswer = path(QStringLiteral("one.dir"));
    ASSERT_TRUE(logic->SaveDirectory(false));
    EXPECT_EQ(status, saveAnswer);
    saveAnswer = path(QStringLiteral("two.dir"));
    // Passing true asks for a name although one.dir is already known, and two.dir becomes the
    // current file.
    ASSERT_TRUE(logic->SaveDirectory(true));
    EXPECT_EQ(status, saveAnswer);
    logic->directory()->AddSubEntry(logEntry(QStringLiteral("B"), QStringLiteral("/logs/b")));
    // The count is taken before the plain save and must not move, since the file name is known by
    // now.
    const int dialogs = saveDialogs;
    ASSERT_TRUE(logic->SaveDirectory(false));
    EXPECT_EQ(saveDialogs, dialogs);
    auto back = CArvoDirectory::create();
    // B was added after the Save As, so finding it in two.dir shows that the plain save went there
    // and not to one.dir.
    ASSERT_TRUE(back->Load(path(QStringLiteral("two.dir"))));
    EXPECT_EQ(topNames(back), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

// With nothing open, both kinds of save return false before reaching the dialog, and closing is
// allowed without a question.
TEST_F(ManagerLogic, NoDirectorySavesNothing)
{
    EXPECT_FALSE(logic->SaveDirectory(false));
    EXPECT_FALSE(logic->SaveDirectory(true));
    EXPECT_EQ(saveDialogs, 0);
    EXPECT_TRUE(logic->QueryClose());
    EXPECT_TRUE(boxes.isEmpty());
}

// Merging a file into the directory opened from it offers entries that are already there. Both are
// refused, and neither may be added twice.
TEST_F(ManagerLogic, MergeIntoItselfRefusesEachEntry)
{
    writeDirectoryFile(path(QStringLiteral("m.dir")), {QStringLiteral("L1"), QStringLiteral("L2")});
    ASSERT_TRUE(logic->OpenDirectory(path(QStringLiteral("m.dir"))));
    mergeAnswer = path(QStringLiteral("m.dir"));
    EXPECT_FALSE(logic->Merge());
    // L1 and L2 each give this message through the show prompt of addToTree, and the summary then
    // follows once as the last box.
    EXPECT_EQ(boxes.count(QStringLiteral("Log already exists in the directory")), 2);
    EXPECT_EQ(boxes.last(), QStringLiteral("Some of the entries in the specified Directory did not merge correctly!"));
    EXPECT_EQ(topNames(logic->directory()).size(), 2);
}

TEST_F(ManagerLogic, MergeSaveReloadKeepsEveryEntry)
{
    writeDirectoryFile(path(QStringLiteral("base.dir")), {QStringLiteral("A")});
    writeDirectoryFile(path(QStringLiteral("more.dir")), {QStringLiteral("B"), QStringLiteral("C")});
    ASSERT_TRUE(logic->OpenDirectory(path(QStringLiteral("base.dir"))));
    mergeAnswer = path(QStringLiteral("more.dir"));
    EXPECT_TRUE(logic->Merge());
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_TRUE(logic->SaveDirectory(false));
    auto back = CArvoDirectory::create();
    ASSERT_TRUE(back->Load(path(QStringLiteral("base.dir"))));
    EXPECT_EQ(topNames(back), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    auto merged = CArvoDirectory::create();
    ASSERT_TRUE(merged->Load(path(QStringLiteral("more.dir"))));
    // Item counts from 1 here. The reloaded list is A, B, C, so Item(2) is B, and B is Item(1) of
    // more.dir. Equal identifiers show that merging moved the entry over without giving it a new
    // one.
    EXPECT_EQ(back->SubEntries()->Item(2)->GUID(), merged->SubEntries()->Item(1)->GUID());
    // The file is made of fixed-size records, so a remainder would mean that one was written
    // short.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("base.dir"))).size() % CArvoDirectory::kRecordSize, 0);
}

TEST_F(ManagerLogic, MergeOfAnUnreadableFile)
{
    ASSERT_TRUE(logic->NewDirectory());
    // A folder under the chosen name exists but cannot be loaded as a directory file.
    QDir(folder).mkpath(QStringLiteral("notafile.dir"));
    mergeAnswer = path(QStringLiteral("notafile.dir"));
    EXPECT_FALSE(logic->Merge());
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Unable to load that Directory.  It may be corrupt!")});
    // An empty path now stands for a cancelled chooser. Merge still returns false, but without a
    // message.
    mergeAnswer.clear();
    boxes.clear();
    EXPECT_FALSE(logic->Merge());
    EXPECT_TRUE(boxes.isEmpty());
}

// Closing is refused on Cancel, on a cancelled save dialog and on a failed save. In those cases
// the edits must still be marked as unsaved.
TEST_F(ManagerLogic, CloseAnswers)
{
    const struct {
        QString answer;
        bool knownFile;
        bool folderGone;
        bool closes;
    } cases[] = {
        {QStringLiteral("&Cancel"), true, false, false},
        {QStringLiteral("Don't Save"), true, false, true},
        {QStringLiteral("Save"), true, false, true},
        {QStringLiteral("Save"), false, false, false},   // Save dialog cancelled
        {QStringLiteral("Save"), true, true, false},    // a failed save keeps the edits
    };
    int n = 0;
    for (const auto& c : cases) {
        SetUp();
        // Every row works in its own folder, c1 to c5, so removing one cannot affect another row.
        const QString sub = path(QStringLiteral("c%1").arg(++n));
        QDir().mkpath(sub);
        const QString file = sub + QStringLiteral("/d.dir");
        // Opening a missing file in an existing folder gives an empty directory with a known name,
        // so Save needs no dialog. A new directory has no name, and as saveAnswer is empty its
        // Save ends as cancelled.
        if (c.knownFile)
            ASSERT_TRUE(logic->OpenDirectory(file));
        else
            ASSERT_TRUE(logic->NewDirectory());
        logic->directory()->AddSubEntry(logEntry(QStringLiteral("E"), QStringLiteral("/logs/e")));
        // The folder goes after the open has succeeded, so it is the save during closing that
        // fails.
        if (c.folderGone)
            QDir(sub).removeRecursively();
        closeAnswer = c.answer;
        EXPECT_EQ(logic->QueryClose(), c.closes) << c.answer.toStdString() << n;
        if (!c.closes && c.answer != QStringLiteral("Don't Save")) {
            EXPECT_TRUE(logic->directory()->DataChanged()) << n;
        }
        // The opened file is remembered even when the close is refused. Row 4 expects an empty
        // value although row 3 opened a file, so it depends on SetUp starting over.
        EXPECT_EQ(DirManagerLogic::lastDir(), c.knownFile ? file : QString()) << n;
    }
}

// A missing value and text that is not a number both count as on, while the number 7 counts as
// off. The setter stores exactly 1 or 0.
TEST_F(ManagerLogic, AutoOpenSettingValues)
{
    const QString key = DirManagerStrings::settingsKey();
    EXPECT_TRUE(DirManagerLogic::autoOpenLastDir());   // missing: on
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("AutoOpenLastDir"), QStringLiteral("abc"));
    EXPECT_TRUE(DirManagerLogic::autoOpenLastDir());
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("AutoOpenLastDir"), 7);
    EXPECT_FALSE(DirManagerLogic::autoOpenLastDir());
    DirManagerLogic::setAutoOpenLastDir(true);
    // The fallback of -1 tells a value that was never written from a stored 0.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("AutoOpenLastDir"), -1), 1);
    DirManagerLogic::setAutoOpenLastDir(false);
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("AutoOpenLastDir"), -1), 0);
}

// A save writes a copy of the tree off the loop: the file keeps its identifier, a change inside a
// linked directory file reaches that file, and the window's tree takes the saved state of both.
TEST_F(ManagerLogic, SaveWritesLinkedChangesAndKeepsTheIdentifier)
{
    const QString main = path(QStringLiteral("main.dir"));
    const QString linkedFile = path(QStringLiteral("linked.dir"));
    writeDirectoryFile(linkedFile, {QStringLiteral("Inner")});
    {
        auto dir = CArvoDirectory::create();
        auto link = std::make_shared<CArvoDirEntry>();
        link->setEntryType(AVDirectory);
        link->setName(QStringLiteral("Other site"));
        link->setLocation(linkedFile);
        ASSERT_TRUE(dir->AddSubEntry(link));
        ASSERT_TRUE(dir->AddSubEntry(logEntry(QStringLiteral("Top"), QStringLiteral("/logs/top"))));
        ASSERT_TRUE(dir->Save(main));
    }
    // The file's own identifier in its first record.
    const QString identifier = QStringLiteral("{6F9619FF8B86D011B42D00C04FC964FF}");
    {
        // ReadWrite keeps the existing content, so the write at the start replaces just the first
        // record. Opening with WriteOnly would empty the file and lose the entries.
        QFile f(main);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(CArvoDirectory::encodeHeaderRecord(identifier, main)), CArvoDirectory::kRecordSize);
    }
    ASSERT_TRUE(logic->OpenDirectory(main));
    ASSERT_EQ(logic->directory()->GUID().trimmed(), identifier);
    // Item counts from 1, so this is the "Other site" link. The pointer is taken before the save,
    // so the later checks look at the object in the open tree and not at a reloaded one.
    const auto linked = logic->directory()->SubEntries()->Item(qint32(1))->SubDirectory();
    ASSERT_TRUE(linked);
    ASSERT_EQ(topNames(linked), QStringList{QStringLiteral("Inner")});
    ASSERT_TRUE(linked->AddSubEntry(logEntry(QStringLiteral("Inner 2"), QStringLiteral("/logs/inner2"))));
    // Both levels are marked as changed by hand, so the cleared flags after the save must come
    // from the save itself.
    linked->DataChanged(true);
    logic->directory()->DataChanged(true);

    ASSERT_TRUE(logic->SaveDirectory(false)) << boxes.join('|').toStdString();
    EXPECT_FALSE(logic->directory()->DataChanged());
    EXPECT_FALSE(linked->DataChanged());
    EXPECT_EQ(logic->directory()->Filename(), main);
    auto back = CArvoDirectory::create();
    ASSERT_TRUE(back->Load(main));
    EXPECT_EQ(back->GUID().trimmed(), identifier);
    EXPECT_EQ(topNames(back), (QStringList{QStringLiteral("Other site"), QStringLiteral("Top")}));
    auto linkedBack = CArvoDirectory::create();
    // Loading the linked file on its own proves that "Inner 2" was written there and not merely
    // kept in memory.
    ASSERT_TRUE(linkedBack->Load(linkedFile));
    EXPECT_EQ(topNames(linkedBack), (QStringList{QStringLiteral("Inner"), QStringLiteral("Inner 2")}));
}
