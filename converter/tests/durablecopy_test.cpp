// A finished copy is on the disk before it takes the destination's name, and its new name is on
// the disk before the tool ends (its caller then deletes the source). A power cut cannot be made
// here; what is checked is the order of the calls that make it safe, seen from inside the
// conversion: fsync of the complete copy, then the rename, then fsync of its folder, as this test
// program sees them (testsupport/syncwatch.h).
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "converter/reencodecommandline.h"
#include "converter/reencoder.h"
#include "converter/tests/reencodetestutil.h"
#include "converter/wavtomp3.h"
#include "testsupport/syncwatch.h"
#include "testsupport/testsandbox.h"

using namespace reencodetest;

namespace {

using testsupport::indexOfCall;
using testsupport::SyncCall;

// The order a durable copy needs, for the copy's last name before the destination's.
void expectSyncRenameSync(const std::vector<SyncCall>& calls, const std::string& folder, const std::string& destination)
{
    const int renamed = indexOfCall(calls, [&](const SyncCall& c) { return c.what == "rename" && c.to == destination; });
    ASSERT_GE(renamed, 0) << "no rename onto " << destination;
    const std::string copy = calls[size_t(renamed)].path;
    struct stat st {};
    ASSERT_EQ(::stat(destination.c_str(), &st), 0);
    const int copySynced = indexOfCall(calls, [&](const SyncCall& c) { return c.what == "sync" && c.path == copy; });
    ASSERT_GE(copySynced, 0) << "the copy " << copy << " was never synced";
    EXPECT_LT(copySynced, renamed) << "the copy was synced only after it took its name";
    // Synced when complete: nothing was written to it after the sync.
    EXPECT_EQ(calls[size_t(copySynced)].size, (long long)st.st_size);
    const int folderSynced = indexOfCall(calls, [&](const SyncCall& c) { return c.what == "sync" && c.path == folder; });
    ASSERT_GE(folderSynced, 0) << "the folder was never synced";
    int lastFolderSync = folderSynced;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].what == "sync" && calls[i].path == folder)
            lastFolderSync = int(i);
    EXPECT_GT(lastFolderSync, renamed) << "the folder was not synced after the rename";
}

}  // namespace

// Both roads of the tool: its own MP3 from the capture program's WAV, and the full conversion
// (here to Ogg, replacing an earlier file).
TEST(DurableCopy, TheCopyIsSyncedBeforeItsNameAndTheNameBeforeTheEnd)
{
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("durable"))).canonicalFilePath();
    const QString source = folder + QStringLiteral("/.000030b.mp3.wav");
    writeToneWav(source, 2.0);
    const std::string folderPath = folder.toStdString();
    {
        SCOPED_TRACE("the tool's own MP3");
        const QString destination = folder + QStringLiteral("/000030b.mp3");
        const std::vector<std::string> arguments{"reencode", ("/SRCFILE=" + source).toStdString(),
                                                 ("/DSTFILE=" + destination).toStdString(),
                                                 formatArgument(makeFormat(4, 44100, 2, 128)).toStdString()};
        const char* argv[] = {arguments[0].c_str(), arguments[1].c_str(), arguments[2].c_str(), arguments[3].c_str()};
        const std::optional<WavToMp3::Plan> plan = WavToMp3::PlanFor(4, argv);
        ASSERT_TRUE(plan.has_value());
        const testsupport::SyncWatch watch(folder);
        std::string error;
        ASSERT_EQ(WavToMp3::Copy(*plan, &error), WavToMp3::Outcome::Copied) << error;
        expectSyncRenameSync(watch.calls(), folderPath, destination.toStdString());
    }
    {
        SCOPED_TRACE("the full conversion");
        const QString destination = folder + QStringLiteral("/000030b.ogg");
        ASSERT_TRUE(writeToneFile(destination, makeFormat(8, 44100, 2, 128), 0.5));   // an earlier file
        const ReencodeCommandLine line = ReencodeCommandLine::ReadCommandLine(
            {"/SRCFILE=" + source, "/DSTFILE=" + destination, formatArgument(makeFormat(8, 44100, 2, 128))});
        ASSERT_EQ(line.status(), ReencodeCommandLine::Status::Ok) << line.error().toStdString();
        const testsupport::SyncWatch watch(folder);
        Reencoder reencoder(line);
        ASSERT_EQ(reencoder.Run(), 0) << reencoder.errorText().toStdString();
        expectSyncRenameSync(watch.calls(), folderPath, destination.toStdString());
        EXPECT_NEAR(decodeFile(destination).seconds, 2.0, 0.05);
    }
}
