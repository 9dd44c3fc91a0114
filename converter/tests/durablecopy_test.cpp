// A finished copy is on the disk before it takes the destination's name, and its new name is on
// the disk before the tool ends (its caller then deletes the source). A power cut cannot be made
// here; what is checked is the order of the calls that make it safe, seen from inside the
// conversion: fsync of the complete copy, then the rename, then fsync of its folder. This test
// program defines fsync and rename itself (passing them on to the kernel), so it sees every call
// the two conversions make, through the C library or through Qt.
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "converter/reencodecommandline.h"
#include "converter/reencoder.h"
#include "converter/tests/reencodetestutil.h"
#include "converter/wavtomp3.h"
#include "testsupport/testsandbox.h"

using namespace reencodetest;

namespace {

struct Call {
    std::string what;       // "fsync" or "rename"
    std::string path;       // fsync: the file or folder; rename: from
    std::string to;         // rename: to
    long long size = -1;    // fsync of a regular file: its size then
};

std::mutex g_mutex;
std::string g_watched;   // only calls on paths under this folder are kept
std::vector<Call> g_calls;

void keep(Call call)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_watched.empty() && call.path.starts_with(g_watched))
        g_calls.push_back(std::move(call));
}

std::string pathOf(int fd)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Watches the calls on paths under folder while it lives.
class Watch {
public:
    explicit Watch(const QString& folder)
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_watched = QFileInfo(folder).canonicalFilePath().toStdString();
        g_calls.clear();
    }
    ~Watch()
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_watched.clear();
    }
    std::vector<Call> calls() const
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        return g_calls;
    }
};

// The index of the first call matching, or -1.
template <typename Match>
int indexOf(const std::vector<Call>& calls, Match match)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (match(calls[i]))
            return int(i);
    return -1;
}

// The order a durable copy needs, for the copy's last name before the destination's.
void expectSyncRenameSync(const std::vector<Call>& calls, const std::string& folder, const std::string& destination)
{
    const int renamed = indexOf(calls, [&](const Call& c) { return c.what == "rename" && c.to == destination; });
    ASSERT_GE(renamed, 0) << "no rename onto " << destination;
    const std::string copy = calls[size_t(renamed)].path;
    struct stat st {};
    ASSERT_EQ(::stat(destination.c_str(), &st), 0);
    const int copySynced = indexOf(calls, [&](const Call& c) { return c.what == "fsync" && c.path == copy; });
    ASSERT_GE(copySynced, 0) << "the copy " << copy << " was never synced";
    EXPECT_LT(copySynced, renamed) << "the copy was synced only after it took its name";
    // Synced when complete: nothing was written to it after the sync.
    EXPECT_EQ(calls[size_t(copySynced)].size, (long long)st.st_size);
    const int folderSynced = indexOf(calls, [&](const Call& c) { return c.what == "fsync" && c.path == folder; });
    ASSERT_GE(folderSynced, 0) << "the folder was never synced";
    int lastFolderSync = folderSynced;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].what == "fsync" && calls[i].path == folder)
            lastFolderSync = int(i);
    EXPECT_GT(lastFolderSync, renamed) << "the folder was not synced after the rename";
}

}  // namespace

extern "C" int fsync(int fd)
{
    Call call{"fsync", pathOf(fd), {}, -1};
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        call.size = (long long)st.st_size;
    keep(std::move(call));
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to)
{
    char absolute[PATH_MAX];
    const std::string fromPath = ::realpath(from, absolute) ? std::string(absolute) : std::string(from);
    std::string toPath(to);
    const std::string::size_type slash = toPath.rfind('/');
    if (slash != std::string::npos && ::realpath(toPath.substr(0, slash).c_str(), absolute))
        toPath = std::string(absolute) + toPath.substr(slash);
    keep(Call{"rename", fromPath, toPath, -1});
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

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
        const Watch watch(folder);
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
        const Watch watch(folder);
        Reencoder reencoder(line);
        ASSERT_EQ(reencoder.Run(), 0) << reencoder.errorText().toStdString();
        expectSyncRenameSync(watch.calls(), folderPath, destination.toStdString());
        EXPECT_NEAR(decodeFile(destination).seconds, 2.0, 0.05);
    }
}
