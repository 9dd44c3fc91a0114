// The directory tree's decisions: adding, dropping, deleting and moving entries.
#include <gtest/gtest.h>

#include "Common/Components/DirTree/core/dirtreelogic.h"
#include "Common/Components/DirTree/core/tests/dirtreefixtures.h"
#include "shared/logtypes/cavcomutils.h"

namespace {
// Checks the tree's decisions on the model alone, with no widget and no message box. Each test
// builds a fresh SampleTree, calls one or more DirTreeLogic functions and compares the returned
// holder, the names left in the lists and, for additions, the last-error text. Prompted stands in
// for the user: it records the questions and messages and answers with a preset value.
struct Prompted {
    QStringList asked, shown;
    bool answer = true;
    DirTreeLogic::Prompts prompts()
    {
        // Both lambdas keep a pointer to this object, so it must outlive the returned Prompts. The
        // answer is read when the question is asked, not when the Prompts are made.
        return {[this](const QString& q) { asked << q; return answer; }, [this](const QString& t) { shown << t; }};
    }
};
}

TEST(DirTreeLogic, TextsAndImages)
{
    SampleTree t;
    EXPECT_EQ(DirTreeLogic::nodeText(*t.l1, false, false), QStringLiteral("L1"));
    EXPECT_EQ(DirTreeLogic::nodeText(*t.l1, true, false), QStringLiteral("L1 (/logs/L1)"));
    // Both flags are on, yet a group keeps its bare name: it is neither a log nor a link.
    EXPECT_EQ(DirTreeLogic::nodeText(*t.g, true, true), QStringLiteral("G"));
    EXPECT_EQ(DirTreeLogic::imageKey(*t.l1, false), QStringLiteral("LOG"));
    EXPECT_EQ(DirTreeLogic::imageKey(*t.g, false), QStringLiteral("CLOSED"));
    EXPECT_EQ(DirTreeLogic::imageKey(*t.g, true), QStringLiteral("OPEN"));
    EXPECT_EQ(DirTreeLogic::imageKey(*t.dir, true), QStringLiteral("DIRECTORY"));
    t.dir->setCanEdit(false);
    EXPECT_EQ(DirTreeLogic::imageKey(*t.l1, false), QStringLiteral("LOG_LOCK"));
    // L3 lies two groups deep, so its lock must come from the owning directory and not from its
    // direct holder.
    EXPECT_EQ(DirTreeLogic::imageKey(*t.l3, false), QStringLiteral("LOG_LOCK"));
    EXPECT_EQ(DirTreeLogic::imageKey(*t.g, true), QStringLiteral("OPEN_LOCK"));
    EXPECT_EQ(DirTreeLogic::rootText(*t.dir, false), QStringLiteral("Directory"));
}

TEST(DirTreeLogic, AddRefusesNothingAndAKnownIdentifier)
{
    SampleTree t;
    Prompted p;
    EXPECT_EQ(DirTreeLogic::addEntry(t.dir, t.dir, nullptr, nullptr, false, p.prompts()), nullptr);
    EXPECT_EQ(CAVComUtils::AVControlsLastError(), QStringLiteral("Can not add Nothing to the tree"));
    // The twin has another name and folder than L3, so the identifier alone can cause the refusal.
    auto twin = makeEntry(AVLog, QStringLiteral("Twin"), QStringLiteral("/elsewhere"));
    twin->setGUID(t.l3->GUID().toLower());   // deep in a group, other letter case: still the same log
    EXPECT_EQ(DirTreeLogic::addEntry(t.dir, t.dir, nullptr, twin, false, p.prompts()), nullptr);
    EXPECT_EQ(CAVComUtils::AVControlsLastError(), QStringLiteral("Log already exists in the directory"));
    EXPECT_EQ(p.shown, (QStringList{"Can not add Nothing to the tree", "Log already exists in the directory"}));
    // Silent mode drops the message but not the refusal.
    Prompted quiet;
    EXPECT_EQ(DirTreeLogic::addEntry(t.dir, t.dir, nullptr, twin, true, quiet.prompts()), nullptr);
    EXPECT_TRUE(quiet.shown.isEmpty());
}

TEST(DirTreeLogic, AddAsksOnceForAFolderAlreadyAtTheTopLevel)
{
    SampleTree t;
    Prompted p;
    p.answer = false;
    // A stale text is planted so that the test can see it cleared: after a No the last error is
    // empty, which tells a user's choice from a refusal with a reason.
    CAVComUtils::setAVControlsLastError(QStringLiteral("old"));
    auto again = makeEntry(AVLog, QStringLiteral("Again"), QStringLiteral("/logs/L1"));
    EXPECT_EQ(DirTreeLogic::addEntry(t.dir, t.dir, nullptr, again, false, p.prompts()), nullptr);
    EXPECT_EQ(p.asked, QStringList{"This Log already exists in this Directory.  Are you sure that you want to continue?"});
    EXPECT_TRUE(CAVComUtils::AVControlsLastError().isEmpty());
    // A folder that only looks like a pattern of another is no duplicate.
    auto pattern = makeEntry(AVLog, QStringLiteral("Star"), QStringLiteral("/logs/L*"));
    EXPECT_EQ(DirTreeLogic::addEntry(t.dir, t.dir, nullptr, pattern, false, p.prompts()), t.dir);
    // Still one question, the one from the first attempt: "/logs/L*" was compared as plain text
    // and did not match "/logs/L1".
    EXPECT_EQ(p.asked.size(), 1);
    Prompted silent;
    // The entry answered with No above goes in here, because silent mode takes a repeated folder
    // without asking.
    EXPECT_EQ(DirTreeLogic::addEntry(t.dir, t.dir, nullptr, again, true, silent.prompts()), t.dir);
    EXPECT_TRUE(silent.asked.isEmpty());
}

TEST(DirTreeLogic, AddBesideALogGoesIntoItsOwnList)
{
    SampleTree t;
    Prompted p;
    auto next = makeEntry(AVLog, QStringLiteral("L5"));
    // The parent is a log and cannot hold anything, so the entry goes into H, the holder passed
    // beside it.
    EXPECT_EQ(DirTreeLogic::addEntry(t.dir, t.l3, t.h, next, false, p.prompts()), t.h);
    EXPECT_EQ(SampleTree::names(t.h->SubEntries()), (QStringList{"L3", "L5"}));
    EXPECT_EQ(next->ParentEntry(), t.h->GUID());
    auto top = makeEntry(AVLog, QStringLiteral("L6"));
    // Without a parent the directory itself is the holder.
    EXPECT_EQ(DirTreeLogic::addEntry(t.dir, nullptr, nullptr, top, false, p.prompts()), t.dir);
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"L1", "G", "L4", "L6"}));
}

TEST(DirTreeLogic, DropsMoveEntriesAndRefuseLoops)
{
    // One tree is carried through all the drops, so each expected list starts from what the drop
    // before it left behind.
    SampleTree t;
    // A log on a log: to the end of the target's list.
    EXPECT_EQ(DirTreeLogic::drop(t.l1, t.dir, t.l2, t.g), t.g);
    EXPECT_EQ(SampleTree::names(t.g->SubEntries()), (QStringList{"L2", "H", "L1"}));
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"G", "L4"}));
    // Onto the root: the end of the top level.
    EXPECT_EQ(DirTreeLogic::drop(t.l3, t.h, t.dir, nullptr), t.dir);
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"G", "L4", "L3"}));
    // Within one list: to its end.
    EXPECT_EQ(DirTreeLogic::drop(t.g, t.dir, t.l4, t.dir), t.dir);
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"L4", "L3", "G"}));
    // A group onto itself, its own child or a log inside it: refused, nothing changes.
    const QStringList before = SampleTree::names(t.g->SubEntries());
    // The third refusal is the least obvious: L2 is a log, so the drop would go into its holder G,
    // which is the moved entry itself.
    EXPECT_EQ(DirTreeLogic::drop(t.g, t.dir, t.g, t.dir), nullptr);
    EXPECT_EQ(DirTreeLogic::drop(t.g, t.dir, t.h, t.g), nullptr);
    EXPECT_EQ(DirTreeLogic::drop(t.g, t.dir, t.l2, t.g), nullptr);
    EXPECT_EQ(SampleTree::names(t.g->SubEntries()), before);
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"L4", "L3", "G"}));
}

TEST(DirTreeLogic, DropsIntoOrOutOfAReadOnlyDirectoryAreRefused)
{
    SampleTree t;
    t.dir->setCanEdit(false);
    // Source and target lie in the same read-only directory, and the list must keep its order as
    // well as its content.
    EXPECT_EQ(DirTreeLogic::drop(t.l1, t.dir, t.g, t.dir), nullptr);
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"L1", "G", "L4"}));
}

TEST(DirTreeLogic, DeleteAndMoveWorkInNestedLists)
{
    SampleTree t;
    auto l5 = makeEntry(AVLog, QStringLiteral("L5"));
    t.h->AddSubEntry(l5);
    EXPECT_TRUE(DirTreeLogic::move(l5, t.h, true));
    EXPECT_EQ(SampleTree::names(t.h->SubEntries()), (QStringList{"L5", "L3"}));
    EXPECT_FALSE(DirTreeLogic::move(l5, t.h, true));   // already first
    // L3 sits in H, below G; remove looks just at the list of the holder it is given and does not
    // search deeper.
    EXPECT_FALSE(DirTreeLogic::remove(t.l3, t.g));      // not in that list
    EXPECT_TRUE(DirTreeLogic::remove(t.g, t.dir));      // a group goes with everything below it
    EXPECT_EQ(SampleTree::names(t.dir->SubEntries()), (QStringList{"L1", "L4"}));
}
