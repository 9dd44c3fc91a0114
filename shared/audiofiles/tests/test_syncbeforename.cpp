// Every file the audio classes give a final or hand-over name is on the disk before the name is: a
// recording at its close (Ogg, MP2, WMA, PCM WAV), an MP3's temporary WAV before its conversion,
// what recovery names after a writer died, a WAV kept visible after a failed conversion. A power
// cut cannot be made here; what is checked is the order of the calls that make it safe, seen from
// inside the program: this test program defines fsync, fdatasync and renameat2 itself (passing
// them on to the kernel), so it sees every such call of the audio classes, directly or through Qt.
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/tests/codectestsupport.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Call {
    std::string what;    // "sync" or "rename"
    std::string path;    // sync: the file; rename: from
    std::string to;      // rename: to
    ino_t inode = 0;     // of the file synced or renamed
    off_t size = -1;     // its size then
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

void keepSync(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        keep(Call{"sync", pathOf(fd), {}, st.st_ino, st.st_size});
}

// Watches the calls on paths under folder while it lives.
class Watch {
public:
    explicit Watch(const QString& folder)
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_watched = QFileInfo(folder).canonicalFilePath().toStdString() + "/";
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

}  // namespace

extern "C" int fsync(int fd)
{
    keepSync(fd);
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    keepSync(fd);
    return int(::syscall(SYS_fdatasync, fd));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    struct stat st {};
    const bool regular = ::fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    char absolute[PATH_MAX];
    if (regular && fromFolder == AT_FDCWD && toFolder == AT_FDCWD && ::realpath(from, absolute)) {
        std::string toPath(to);
        const std::string::size_type slash = toPath.rfind('/');
        char folder[PATH_MAX];
        if (slash != std::string::npos && ::realpath(toPath.substr(0, slash).c_str(), folder))
            toPath = std::string(folder) + toPath.substr(slash);
        keep(Call{"rename", absolute, toPath, st.st_ino, st.st_size});
    }
    return int(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace {

using codectest::Warnings;

// The rename onto `name` comes after a sync of the same file at the same size.
void expectSyncedBeforeNamed(const std::vector<Call>& calls, const QString& name)
{
    const std::string to = name.toStdString();
    int renamed = -1;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].what == "rename" && calls[i].to == to)
            renamed = int(i);
    ASSERT_GE(renamed, 0) << "nothing was renamed onto " << to;
    const Call& rename = calls[size_t(renamed)];
    ASSERT_GT(rename.size, 0) << rename.path;
    bool synced = false;
    for (int i = 0; i < renamed; ++i)
        synced = synced || (calls[size_t(i)].what == "sync" && calls[size_t(i)].inode == rename.inode
                            && calls[size_t(i)].size == rename.size);
    EXPECT_TRUE(synced) << rename.path << " took the name " << to << " without being synced whole first";
}

std::shared_ptr<CAudioNCT> codecWriter(qint32 type, qint32 kbps, bool indirect, Warnings* warnings)
{
    auto a = std::make_shared<CAudioNCT>();
    a->SetFileFormat(type, 44100, kbps, 2, 0);
    a->setWriteIndirect(indirect);
    a->setParent(warnings);
    a->setMemFormat(WaveFormatRecord::pcm(44100, 2));
    return a;
}

// Records a second into target through a writer and returns what the writer's close returned.
qint32 recordSecond(IAudioFile& a, const QString& target)
{
    EXPECT_EQ(a.OpenAudioFile(target, fmWrite), 0);
    const QByteArray audio = codectest::tone(1.0);
    EXPECT_GE(a.WriteAudioData(audio.constData(), qint32(audio.size())), 0);
    return a.CloseAudioFile();
}

struct Case {
    const char* name;
    // Makes the file in folder and returns the name it was given there (relative).
    std::function<QString(const QString& folder, Warnings*)> make;
};

const Case kCases[] = {
    {"an Ogg recording at its close",
     [](const QString& folder, Warnings* w) {
         auto a = codecWriter(aftOGG, 128, false, w);
         EXPECT_EQ(recordSecond(*a, folder + QStringLiteral("/100000a.ogg")), 0);
         return QStringLiteral("100000a.ogg");
     }},
    {"an MP2 recording at its close",
     [](const QString& folder, Warnings* w) {
         auto a = codecWriter(aftMP2, 192, false, w);
         EXPECT_EQ(recordSecond(*a, folder + QStringLiteral("/100000b.mp2")), 0);
         return QStringLiteral("100000b.mp2");
     }},
    {"a WMA recording at its close",
     [](const QString& folder, Warnings* w) {
         const codectest::ShippedProfiles profiles;
         auto a = std::make_shared<CAudioWMA>();
         a->setProfileNum(23);
         a->setParent(w);
         a->setMemFormat(WaveFormatRecord::pcm(44100, 2));
         EXPECT_EQ(recordSecond(*a, folder + QStringLiteral("/100000c.wma")), 0);
         return QStringLiteral("100000c.wma");
     }},
    {"a PCM WAV recording at its close",
     [](const QString& folder, Warnings* w) {
         CAudioACM a;
         a.SetFileFormat(44100, 2, 1);
         a.setParent(w);
         a.setMemFormat(WaveFormatRecord::pcm(44100, 2));
         EXPECT_EQ(recordSecond(a, folder + QStringLiteral("/100000d.wav")), 0);
         return QStringLiteral("100000d.wav");
     }},
    {"an MP3's temporary WAV before its conversion",
     [](const QString& folder, Warnings* w) {
         auto a = codecWriter(aftMP3, 128, true, w);
         EXPECT_EQ(a->OpenAudioFile(folder + QStringLiteral("/100000e.mp3"), fmWrite), 0);
         const QByteArray audio = codectest::tone(1.0);
         EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
         qint32 closed = -1;
         EXPECT_TRUE(a->CloseAudioFileLater(&closed).has_value());
         EXPECT_EQ(closed, 0);
         return QStringLiteral(".100000e.mp3.wav");
     }},
    {"an MP3's WAV kept visible after its conversion failed",
     [](const QString& folder, Warnings* w) {
         const codectest::ToolFolder tool("#!/bin/sh\nexit 255\n");
         auto a = codecWriter(aftMP3, 128, true, w);
         EXPECT_EQ(recordSecond(*a, folder + QStringLiteral("/100000f.mp3")), CAudioNCT::resConversionFailed);
         return QStringLiteral("100000f.wav");
     }},
    {"an Ogg recording a writer died in, named by recovery",
     [](const QString& folder, Warnings* w) {
         const pid_t child = fork();
         if (child == 0) {
             auto a = codecWriter(aftOGG, 128, false, w);
             (void)a->OpenAudioFile(folder + QStringLiteral("/100000g.ogg"), fmWrite);
             const QByteArray audio = codectest::tone(1.0);
             (void)a->WriteAudioData(audio.constData(), qint32(audio.size()));
             _exit(0);   // no close, no destructors
         }
         int status = 0;
         waitpid(child, &status, 0);
         EXPECT_TRUE(WIFEXITED(status));
         const QList<RecoveryResult> results = RecoverInterruptedFiles(folder);
         EXPECT_EQ(results.size(), 1);
         EXPECT_TRUE(!results.isEmpty() && results.first().renamed);
         return QStringLiteral("100000g.ogg");
     }},
};

TEST(SyncBeforeName, EveryFileIsOnTheDiskBeforeItTakesItsName)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("named"))).canonicalFilePath();
        Warnings warnings;
        const Watch watch(folder);
        const QString name = c.make(folder, &warnings);
        ASSERT_TRUE(QFileInfo(folder + QLatin1Char('/') + name).isFile());
        expectSyncedBeforeNamed(watch.calls(), folder + QLatin1Char('/') + name);
    }
}

}  // namespace
