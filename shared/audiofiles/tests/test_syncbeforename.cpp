// Every file the audio classes give a final or hand-over name is on the disk before the name is: a
// recording at its close (Ogg, MP2, WMA, PCM WAV), an MP3's temporary WAV before its conversion,
// what recovery names after a writer died, a WAV kept visible after a failed conversion. What is
// checked is the order of the calls that make it safe, as this test program sees them
// (testsupport/syncwatch.h).
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/tests/codectestsupport.h"
#include "testsupport/syncwatch.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using codectest::Warnings;

// The rename onto `name` comes after a sync of the same file at the same size.
void expectSyncedBeforeNamed(const std::vector<testsupport::SyncCall>& calls, const QString& name)
{
    const std::string to = name.toStdString();
    int renamed = -1;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].what == "rename" && calls[i].to == to)
            renamed = int(i);
    ASSERT_GE(renamed, 0) << "nothing was renamed onto " << to;
    const testsupport::SyncCall& rename = calls[size_t(renamed)];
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
        const testsupport::SyncWatch watch(folder);
        const QString name = c.make(folder, &warnings);
        ASSERT_TRUE(QFileInfo(folder + QLatin1Char('/') + name).isFile());
        expectSyncedBeforeNamed(watch.calls(), folder + QLatin1Char('/') + name);
    }
}

}  // namespace
