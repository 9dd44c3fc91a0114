// The system directory's changes made off the event loop: in the order asked, literal locations,
// a damaged file never saved over, and a file not there yet made with its folder.
#include "capture/options/core/directoryfileedits.h"

#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Outcome = DirectoryFileEdits::Result::Outcome;

class DirectoryFileEditsTest : public ::testing::Test {
protected:
    QString file = testsupport::makeTempFolder("directory") + QStringLiteral("/Directory/default.dir");

    DirectoryFileEdits::Result change(const DirectoryFileEdits::Edit& edit)
    {
        return DirectoryFileEdits::Queue(QStringLiteral("test"), file, edit).result();
    }
    // "name=location" of each top-level entry, in order.
    QStringList entries() const
    {
        auto d = CArvoDirectory::create();
        QStringList out;
        if (!d->Load(file) || !d->SubEntries())
            return out;
        for (const auto& e : d->SubEntries()->entries())
            out << e->Name() + QLatin1Char('=') + e->Location();
        return out;
    }
    QByteArray bytes() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(DirectoryFileEditsTest, AFileNotThereYetIsMadeWithItsFolder)
{
    EXPECT_EQ(change(DirectoryFileEdits::AddLog(QStringLiteral("//host/Arvo/One"), QStringLiteral("One"), QString())).outcome,
              Outcome::Saved);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("One=//host/Arvo/One")});
}

// Changes queued one after another from the loop, none waited for, each read what the one before
// wrote.
TEST_F(DirectoryFileEditsTest, ChangesAreMadeInTheOrderAsked)
{
    QList<QFuture<DirectoryFileEdits::Result>> asked;
    for (int n = 1; n <= 20; ++n)
        asked << DirectoryFileEdits::Queue(QStringLiteral("add"), file,
                                           DirectoryFileEdits::AddLog(QStringLiteral("//host/Arvo/L%1").arg(n),
                                                                      QStringLiteral("L%1").arg(n), QString()));
    asked << DirectoryFileEdits::Queue(QStringLiteral("remove"), file, DirectoryFileEdits::RemoveLog(QStringLiteral("//host/Arvo/L7")));
    ASSERT_TRUE(DirectoryFileEdits::WaitForQueued(60000));
    for (auto& f : asked)
        EXPECT_EQ(f.result().outcome, Outcome::Saved);
    QStringList expected;
    for (int n = 1; n <= 20; ++n)
        if (n != 7)
            expected << QStringLiteral("L%1=//host/Arvo/L%1").arg(n);
    EXPECT_EQ(entries(), expected);
}

// A pattern-looking location removes only the entry of exactly that location; a location with no
// entry changes nothing and writes nothing.
TEST_F(DirectoryFileEditsTest, ALogIsRemovedByItsLocationLiterally)
{
    for (const QString& location : {QStringLiteral("//host/Arvo/Logger1"), QStringLiteral("//host/Arvo/Logger*")})
        ASSERT_TRUE(change(DirectoryFileEdits::AddLog(location, location.right(7), QString())).ok());
    EXPECT_EQ(change(DirectoryFileEdits::RemoveLog(QStringLiteral("//host/Arvo/Logger*"))).outcome, Outcome::Saved);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Logger1=//host/Arvo/Logger1")});
    const QByteArray before = bytes();
    EXPECT_EQ(change(DirectoryFileEdits::RemoveLog(QStringLiteral("//host/Arvo/Logger9"))).outcome, Outcome::Unchanged);
    EXPECT_EQ(bytes(), before);
}

// The entry keeps the GUID the players know the log by.
TEST_F(DirectoryFileEditsTest, AMovedLogsEntryFollowsItsFolderAndTheOthersStay)
{
    const QString guid = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    ASSERT_TRUE(change(DirectoryFileEdits::AddLog(QStringLiteral("//OLDPC/Other"), QStringLiteral("Other"), QString())).ok());
    ASSERT_TRUE(change(DirectoryFileEdits::AddLog(QStringLiteral("//OLDPC/Logs/S1"), QStringLiteral("S1"), guid)).ok());
    EXPECT_EQ(change(DirectoryFileEdits::MoveLog(QStringLiteral("//OLDPC/Logs/S1"), QStringLiteral("//NEWPC/Logs/S1"),
                                                 QStringLiteral("Studio 1")))
                  .outcome,
              Outcome::Saved);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("Other=//OLDPC/Other"), QStringLiteral("Studio 1=//NEWPC/Logs/S1")}));
    auto d = CArvoDirectory::create();
    ASSERT_TRUE(d->Load(file));
    EXPECT_TRUE(CArvoDirEntryList::sameIdentifier(d->SubEntries()->Item(2)->GUID(), guid)) << d->SubEntries()->Item(2)->GUID().toStdString();
}

// A file that cannot be read whole keeps every byte: saving what was read would drop the rest.
TEST_F(DirectoryFileEditsTest, ADamagedFileIsNeverSavedOver)
{
    ASSERT_TRUE(change(DirectoryFileEdits::AddLog(QStringLiteral("//host/Arvo/One"), QStringLiteral("One"), QString())).ok());
    ASSERT_TRUE(change(DirectoryFileEdits::AddLog(QStringLiteral("//host/Arvo/Two"), QStringLiteral("Two"), QString())).ok());
    QByteArray damaged = bytes();
    damaged.chop(CArvoDirectory::kRecordSize / 2);   // the last record cut short
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }
    const auto r = change(DirectoryFileEdits::AddLog(QStringLiteral("//host/Arvo/Three"), QStringLiteral("Three"), QString()));
    EXPECT_EQ(r.outcome, Outcome::Unreadable);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(bytes(), damaged);
}

}  // namespace
