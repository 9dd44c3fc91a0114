// Recordings cut short: temporaries that name their segment, the recovery call, and readers that
// never write.
#include "codectestsupport.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "shared/audiofiles/partfile.h"
#include "testsupport/oggchain.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"
#include "wavtestutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wavtest;

namespace {

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::shared_ptr<IAudioFile> makeWriter(const QString& kind)
{
    if (kind == "wma") {
        auto w = std::make_shared<CAudioWMA>();
        w->setProfileNum(23);
        w->setMemFormat(WaveFormatRecord::pcm(44100, 2));
        return w;
    }
    if (kind == "mp3" || kind == "ogg" || kind == "mp2") {
        auto n = std::make_shared<CAudioNCT>();
        n->SetFileFormat(kind == "mp3" ? aftMP3 : kind == "ogg" ? aftOGG : aftMP2, 44100, kind == "mp2" ? 192 : 128, 2, 0);
        n->setMemFormat(WaveFormatRecord::pcm(44100, 2));
        return n;
    }
    auto a = std::make_shared<CAudioACM>();
    a->SetFileFormat(44100, 2, kind == "ima" ? 17 : 1);
    a->setMemFormat(WaveFormatRecord::pcm(44100, 2));
    return a;
}

bool compressed(const QString& kind)
{
    return kind == "mp3" || kind == "ogg" || kind == "mp2" || kind == "wma";
}

std::shared_ptr<IAudioFile> makeReader(const QString& kind)
{
    if (kind == "wma")
        return std::make_shared<CAudioWMA>();
    if (compressed(kind))
        return std::make_shared<CAudioNCT>();
    return std::make_shared<CAudioACM>();
}

// A writer of the kind in a child process opens target, writes `seconds` seconds of a tone a tenth
// at a time, and is killed with SIGKILL once it has; false when it failed before.
bool killWriterAfter(const QString& kind, const QString& target, qint32 seconds)
{
    const QByteArray second = codectest::tone(1.0);
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::close(fds[0]);
        auto w = makeWriter(kind);
        if (w->OpenAudioFile(target, fmWrite) != 0)
            _exit(2);
        for (qint32 s = 0;; ++s) {
            if (::write(fds[1], &s, sizeof s) != sizeof s)
                _exit(4);
            if (s == seconds)
                for (;;)
                    ::pause();
            for (int i = 0; i < 10; ++i)
                if (w->WriteAudioData(second.constData() + i * second.size() / 10, qint32(second.size() / 10)) < 0)
                    _exit(3);
        }
    }
    ::close(fds[1]);
    qint32 written = -1;
    while (written < seconds && ::read(fds[0], &written, sizeof written) == sizeof written) {
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    EXPECT_EQ(written, seconds) << "writer ended early, status " << status;
    return written == seconds;
}

}  // namespace

// ---- names ------------------------------------------------------------------------------------

TEST(PartFile, NamesReadBackToTheirFinalName)
{
    struct Case {
        const char* path;
        const char* finalName;   // "" = no temporary
    } cases[] = {
        {"/l/20250101/0900/.0330.wav.part", "/l/20250101/0900/0330.wav"},
        {"/l/.0330.mp3.2.part", "/l/0330.mp3"},
        {"/l/.0330.mp3.99.part", "/l/0330.mp3"},
        {"/l/..0330.mp3.wav.part", "/l/.0330.mp3.wav"},   // the WAV an indirect write converts
        // Only 2..99 after a name with an extension is a numbered choice.
        {"/l/.0330.mp3.1.part", "/l/0330.mp3.1"},
        {"/l/.0330.mp3.02.part", "/l/0330.mp3.02"},
        {"/l/.0330.mp3.100.part", "/l/0330.mp3.100"},
        {"/l/.0330.2.part", "/l/0330.2"},
        {"/l/..wav.2.part", "/l/.wav.2"},
        {"/l/.a..2.part", "/l/a..2"},
        {".0330.wav.2.part", "0330.wav"},
        {"/l/0330.wav.part", ""},
        {"/l/.0330.wav", ""},
        {"/l/.part", ""},
        {"/l/..part", ""},
        {"/l/...part", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PartFile::FinalNameOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.finalName)) << c.path;
}

TEST(PartFile, CreatesExclusivelyAndPrivately)
{
    const QString folder = testsupport::makeTempFolder();
    const QString target = folder + "/0330.wav";
    const QString first = PartFile::CreateFor(target);
    const QString second = PartFile::CreateFor(target);
    EXPECT_EQ(first, folder + "/.0330.wav.part");
    EXPECT_EQ(second, folder + "/.0330.wav.2.part");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link under the temporary's name is never followed.
    const QString other = folder + "/elsewhere";
    ASSERT_TRUE(writeAll(other, "keep"));
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(folder + "/.x.wav.part").constData()), 0);
    EXPECT_EQ(PartFile::CreateFor(folder + "/x.wav"), folder + "/.x.wav.2.part");
    EXPECT_EQ(readAll(other), QByteArray("keep"));
    EXPECT_TRUE(PartFile::CreateFor(folder + "/no such folder/x.wav").isEmpty());
    // A name at the file system's limit still gets a temporary beside it, a shortened one.
    const QString longName = folder + "/" + QString(251, QLatin1Char('n')) + ".wav";
    const QString longPart = PartFile::CreateFor(longName);
    ASSERT_FALSE(longPart.isEmpty());
    EXPECT_TRUE(QFileInfo(longPart).fileName().startsWith(QLatin1Char('.')));
    EXPECT_LE(QFile::encodeName(QFileInfo(longPart).fileName()).size(), 255);
}

// ---- a writer killed mid-segment ------------------------------------------------------------------

class KilledWriter : public testing::TestWithParam<const char*> {};

TEST_P(KilledWriter, RecoveryGivesTheSegmentItsName)
{
    const QString kind = QString::fromUtf8(GetParam());
    const codectest::ShippedProfiles profiles;
    const QString folder = testsupport::makeTempFolder();
    const QString target = folder + "/120000a." + (compressed(kind) ? kind : QStringLiteral("wav"));
    ASSERT_TRUE(killWriterAfter(kind, target, 6));

    const QString part = PartFile::NameFor(target);
    EXPECT_EQ(filesIn(folder), QStringList{QFileInfo(part).fileName()});

    const QList<RecoveryResult> results = RecoverInterruptedFiles(folder);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].temporary, part);
    EXPECT_EQ(results[0].finalName, target);
    EXPECT_TRUE(results[0].renamed) << results[0].message.toStdString();
    EXPECT_EQ(filesIn(folder), QStringList{QFileInfo(target).fileName()});

    auto r = makeReader(kind);
    r->setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r->OpenAudioFile(target, fmRead), 0);
    ASSERT_TRUE(r->AudioOpen());
    // Everything the writer handed to the disk; what sat in its buffers died with it.
    EXPECT_GE(r->AudioLength(), 3.0);
    EXPECT_LE(r->AudioLength(), 6.1);
    QByteArray back;
    QByteArray buf(176400, '\0');
    for (qint32 n; (n = r->ReadAudioData(buf.data(), 1.0f)) > 0;)
        back.append(buf.constData(), n);
    EXPECT_GE(back.size(), 3 * 176400);
    (void)r->CloseAudioFile();   // a reader's close loses nothing

    // An Ogg stream the writer died in ends with its last whole page, marked as its last.
    if (kind == "ogg") {
        EXPECT_EQ(testsupport::ogginfoProblems(target), QStringList());
    }
    if (!compressed(kind)) {
        // The header now states what the file holds, sample count included.
        const QByteArray raw = readAll(target);
        const qsizetype data = raw.indexOf("data");
        ASSERT_GT(data, 0);
        const auto u32 = [&](qsizetype at) {
            return quint32(quint8(raw[at])) | quint32(quint8(raw[at + 1])) << 8 | quint32(quint8(raw[at + 2])) << 16
                | quint32(quint8(raw[at + 3])) << 24;
        };
        const quint32 dataSize = u32(data + 4);
        EXPECT_EQ(qint64(dataSize), raw.size() - data - 8 - (raw.size() - data - 8) % (kind == "ima" ? 2048 : 4));
        EXPECT_EQ(u32(4), quint32(data + 8 + dataSize - 8 + (dataSize & 1)));
        if (kind == "ima") {
            const qsizetype fact = raw.indexOf("fact");
            ASSERT_GT(fact, 0);
            EXPECT_EQ(u32(fact + 8), dataSize / 2048 * 2041);
        }
    }
    // A second run finds nothing more to do.
    EXPECT_TRUE(RecoverInterruptedFiles(folder).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledWriter, testing::Values("pcm", "ima", "mp3", "ogg", "mp2", "wma"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- a writer killed before any audio ------------------------------------------------------------

class KilledBeforeAudio : public testing::TestWithParam<const char*> {};

// A prepared segment opens its files ahead of its start: killed then, its temporaries hold a header
// at most. They are removed, never given the segment's name as a file without audio (the segment's
// real recording takes that name when it comes).
TEST_P(KilledBeforeAudio, RecoveryRemovesTheTemporary)
{
    const QString kind = QString::fromUtf8(GetParam());
    const codectest::ShippedProfiles profiles;
    const QString folder = testsupport::makeTempFolder();
    const QString target = folder + "/120000a." + (compressed(kind) ? kind : QStringLiteral("wav"));
    ASSERT_TRUE(killWriterAfter(kind, target, 0));
    ASSERT_EQ(filesIn(folder), QStringList{QFileInfo(PartFile::NameFor(target)).fileName()});

    const QList<RecoveryResult> results = RecoverInterruptedFiles(folder);
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].renamed);
    EXPECT_TRUE(results[0].removed) << results[0].message.toStdString();
    EXPECT_TRUE(filesIn(folder).isEmpty()) << filesIn(folder).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledBeforeAudio, testing::Values("pcm", "ima", "mp3", "ogg", "mp2", "wma"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A continuing writer killed when its stream's first page had reached the disk but no audio page
// had: the file's earlier streams are its recording, and a Vorbis decoder opens it once the stream
// of a first page alone is cut away.
TEST(AudioRecovery, AnOggTemporaryEndingInAStreamWithoutAudioIsCutToItsAudio)
{
    const QString folder = testsupport::makeTempFolder();
    const QString target = folder + "/120000b.ogg";
    const QString part = PartFile::NameFor(target);
    const qint64 frames = testsupport::writeOggChain(part, 22050, 1, 48, {testsupport::OggLink{0, 1.5, 440},
                                                                          testsupport::OggLink{0.5, 1.0, 660}});
    const QByteArray recorded = readAll(part);
    testsupport::writeOggChain(folder + "/other.ogg", 22050, 1, 48, {testsupport::OggLink{0, 0.5, 880}});
    QByteArray firstPage = readAll(folder + "/other.ogg").left(58);
    ASSERT_TRUE(firstPage.startsWith("OggS") && (quint8(firstPage[5]) & 0x02));
    firstPage[14] = char(quint8(firstPage[14]) ^ 0x55);   // a serial of its own
    codeckit::setOggPageChecksum(&firstPage);
    QFile::remove(folder + "/other.ogg");
    {
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(firstPage);
    }

    const QList<RecoveryResult> results = RecoverInterruptedFiles(folder);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].renamed) << results[0].message.toStdString();
    EXPECT_EQ(readAll(target), recorded);
    QString problem;
    EXPECT_EQ(qint64(testsupport::oggdecSamples(target, &problem).size()), frames) << problem.toStdString();
}

// ---- a writer still at work ----------------------------------------------------------------------

class LiveWriter : public testing::TestWithParam<const char*> {};

// The recorder recovers at start and the conversion tool at each run, while other writers may be
// writing into the same folder: a temporary whose writer lives is not a leftover.
TEST_P(LiveWriter, RecoveryLeavesItsTemporaryAlone)
{
    const QString kind = QString::fromUtf8(GetParam());
    const codectest::ShippedProfiles profiles;
    const QString folder = testsupport::makeTempFolder();
    const QString target = folder + "/120000a." + (compressed(kind) ? kind : QStringLiteral("wav"));
    const QByteArray second = codectest::tone(1.0);
    auto w = makeWriter(kind);
    ASSERT_EQ(w->OpenAudioFile(target, fmWrite), 0);
    ASSERT_GE(w->WriteAudioData(second.constData(), qint32(second.size())), 0);
    const QStringList during = filesIn(folder);

    EXPECT_TRUE(RecoverInterruptedFiles(folder).isEmpty());
    EXPECT_EQ(filesIn(folder), during);

    // The writer goes on and finishes under the name it chose.
    ASSERT_GE(w->WriteAudioData(second.constData(), qint32(second.size())), 0);
    EXPECT_EQ(w->CloseAudioFile(), 0);
    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_FALSE(QFileInfo::exists(PartFile::NameFor(target)));
    // Once closed, nothing of it is claimed or left.
    EXPECT_TRUE(RecoverInterruptedFiles(folder).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, LiveWriter, testing::Values("pcm", "ima", "mp3", "ogg", "mp2", "wma"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- what recovery touches ----------------------------------------------------------------------

namespace {

// A PCM WAV as a killed writer leaves it: sizes at placeholders, the data running on.
QByteArray unfinishedWav(int frames, quint32 dataSizeField = 0)
{
    const QByteArray audio = bytesOf(tone(frames, 2, 22050));
    QByteArray body = chunk("fmt ", pcmFmt20(2, 22050));
    body += QByteArray("data") + le32(dataSizeField) + audio;
    QByteArray file = riffWave(body);
    file.replace(4, 4, le32(0));
    return file;
}

}  // namespace

TEST(AudioRecovery, TouchesOnlyItsOwnTemporaries)
{
    const QString folder = testsupport::makeTempFolder();
    const QByteArray wav = unfinishedWav(22050);
    // A final file already there: both stay.
    ASSERT_TRUE(writeAll(folder + "/.taken.wav.part", wav));
    ASSERT_TRUE(writeAll(folder + "/taken.wav", "older"));
    // Empty: removed.
    ASSERT_TRUE(writeAll(folder + "/.empty.wav.part", QByteArray()));
    // Not of the temporary form, or no regular file: left alone.
    ASSERT_TRUE(writeAll(folder + "/plain.wav.part", wav));
    ASSERT_TRUE(writeAll(folder + "/.hidden.wav", wav));
    ASSERT_TRUE(QDir().mkdir(folder + "/.folder.wav.part"));
    const QString outside = testsupport::makeTempFolder() + "/outside.wav";
    ASSERT_TRUE(writeAll(outside, wav));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + "/.link.wav.part").constData()),
              0);
    // A numbered second temporary.
    ASSERT_TRUE(writeAll(folder + "/.second.wav.2.part", wav));
    // The WAV of an indirect MP3 write: it keeps its hidden name for the conversion.
    ASSERT_TRUE(writeAll(folder + "/..third.mp3.wav.part", wav));

    const QList<RecoveryResult> results = RecoverInterruptedFiles(folder);
    QMap<QString, RecoveryResult> byName;
    for (const RecoveryResult& r : results)
        byName[QFileInfo(r.temporary).fileName()] = r;
    EXPECT_EQ(byName.keys(), (QStringList{"..third.mp3.wav.part", ".empty.wav.part", ".second.wav.2.part", ".taken.wav.part"}));
    EXPECT_TRUE(byName["..third.mp3.wav.part"].renamed);
    EXPECT_TRUE(QFileInfo(folder + "/.third.mp3.wav").isFile());
    EXPECT_TRUE(byName["..third.mp3.wav.part"].message.contains("third.mp3"));

    EXPECT_FALSE(byName[".empty.wav.part"].renamed);
    EXPECT_FALSE(QFileInfo::exists(folder + "/.empty.wav.part"));

    EXPECT_FALSE(byName[".taken.wav.part"].renamed);
    EXPECT_TRUE(byName[".taken.wav.part"].message.contains("taken.wav")) << byName[".taken.wav.part"].message.toStdString();
    EXPECT_EQ(readAll(folder + "/taken.wav"), QByteArray("older"));
    // Kept, but completed, so it opens as it is.
    EXPECT_EQ(readAll(folder + "/.taken.wav.part").mid(4, 4), le32(quint32(wav.size() - 8)));

    EXPECT_TRUE(byName[".second.wav.2.part"].renamed);
    EXPECT_EQ(byName[".second.wav.2.part"].finalName, folder + "/second.wav");
    EXPECT_TRUE(QFileInfo(folder + "/second.wav").isFile());

    EXPECT_EQ(readAll(folder + "/plain.wav.part"), wav);
    EXPECT_EQ(readAll(folder + "/.hidden.wav"), wav);
    EXPECT_EQ(readAll(outside), wav);
    EXPECT_TRUE(QFileInfo(folder + "/.link.wav.part").isSymLink());
    EXPECT_TRUE(QFileInfo(folder + "/.folder.wav.part").isDir());
}

// Temporaries that must never take their final name: no audio in them, or a conversion's copy
// cut short (the copy of ".<name>.part" and of the long-name ".tmp" form). A conversion's own
// temporary holds a finished copy and is named final.
TEST(AudioRecovery, RemovesWhatHoldsNoAudioAndUnfinishedConversions)
{
    const QByteArray header = riffWave(chunk("fmt ", pcmFmt20(2, 22050)) + QByteArray("data") + le32(0));
    const QByteArray someAudio = unfinishedWav(2205);
    // A WMA file's header and data object head, and the first bytes of its first packet.
    QByteArray wma;
    {
        const codectest::ShippedProfiles profiles;
        const QString path = testsupport::makeTempFolder() + "/w.wma";
        auto w = makeWriter("wma");
        ASSERT_EQ(w->OpenAudioFile(path, fmWrite), 0);
        const QByteArray second = codectest::tone(1.0);
        ASSERT_GE(w->WriteAudioData(second.constData(), qint32(second.size())), 0);
        ASSERT_EQ(w->CloseAudioFile(), 0);
        wma = readAll(path);
    }
    quint64 asfHeader = 0;
    std::memcpy(&asfHeader, wma.constData() + 16, 8);
    ASSERT_GT(wma.size(), qint64(asfHeader) + 60);
    struct Case {
        const char* temporary;
        QByteArray bytes;
        const char* finalName;   // "" = removed
    } cases[] = {
        {".header.wav.part", header, ""},
        {".cut.wav.part", header.left(30), ""},
        {".cutfmt.wav.part", header.left(24), ""},
        {".partframe.wav.part", header + QByteArray(3, '\x11'), ""},
        {".cut.wma.part", wma.left(qsizetype(asfHeader) - 10), ""},
        {".nopacket.wma.part", wma.left(qsizetype(asfHeader) + 60), ""},
        {"..copy.mp3.part.part", QByteArray(4000, '\x55'), ""},
        {"..copy2.wav.part.part", someAudio, ""},
        {"..copy3.mp3.2.part.part", QByteArray(4000, '\x55'), ""},
        {"..copy4.reencode-0123abcd.tmp.part", someAudio, ""},
        {".done.wav.part", someAudio, "done.wav"},
        {"..seg.mp3.wav.part", someAudio, ".seg.mp3.wav"},
    };
    const QString folder = testsupport::makeTempFolder();
    for (const Case& c : cases)
        ASSERT_TRUE(writeAll(folder + "/" + c.temporary, c.bytes)) << c.temporary;
    QMap<QString, RecoveryResult> byName;
    for (const RecoveryResult& r : RecoverInterruptedFiles(folder))
        byName[QFileInfo(r.temporary).fileName()] = r;
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temporary);
        const RecoveryResult r = byName.value(QString::fromLatin1(c.temporary));
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + c.temporary));
        if (*c.finalName) {
            EXPECT_TRUE(r.renamed) << r.message.toStdString();
            EXPECT_FALSE(r.removed);
            expected << QString::fromLatin1(c.finalName);
        } else {
            EXPECT_TRUE(r.removed) << r.message.toStdString();
            EXPECT_FALSE(r.renamed);
        }
    }
    expected.sort();
    EXPECT_EQ(filesIn(folder), expected);
}

TEST(AudioRecovery, CompletesWavSizes)
{
    struct Case {
        const char* name;
        quint32 dataField;
        int extraBytes;   // a partial frame at the end
    } cases[] = {{"zero", 0, 0}, {"placeholder", 0xFFFFFFFFu, 0}, {"stale", 400, 0}, {"partial frame", 0, 3}};
    for (const Case& c : cases) {
        const QString folder = testsupport::makeTempFolder();
        QByteArray wav = unfinishedWav(1000, c.dataField) + QByteArray(c.extraBytes, '\x11');
        ASSERT_TRUE(writeAll(folder + "/.s.wav.part", wav));
        const QList<RecoveryResult> results = RecoverInterruptedFiles(folder);
        ASSERT_EQ(results.size(), 1) << c.name;
        EXPECT_TRUE(results[0].renamed) << c.name;
        const QByteArray raw = readAll(folder + "/s.wav");
        EXPECT_EQ(raw.mid(44, 4), le32(4000)) << c.name;   // after a "fmt " chunk of 20 bytes
        EXPECT_EQ(raw.mid(4, 4), le32(48 + 4000 - 8)) << c.name;
        CAudioACM r;
        ASSERT_EQ(r.OpenAudioFile(folder + "/s.wav", fmRead), 0) << c.name;
        EXPECT_NEAR(r.AudioLength(), 1000.0 / 22050, 1e-9) << c.name;
    }
}

TEST(AudioRecovery, MissingFolderGivesNothing)
{
    EXPECT_TRUE(RecoverInterruptedFiles(testsupport::makeTempFolder() + "/none").isEmpty());
}

// ---- readers never write -----------------------------------------------------------------------------

TEST(ReadersNeverWrite, ShortWavIsReadAsItIsAndLeftUntouched)
{
    struct Case {
        const char* name;
        quint32 riffField;   // 0: the true one
        quint32 dataField;
    } cases[] = {{"promises ten seconds", 0, 10 * 88200}, {"placeholder", 0xFFFFFFFFu, 0xFFFFFFFFu},
                 {"zero sizes", 0, 0}};
    for (const Case& c : cases) {
        const QString folder = testsupport::makeTempFolder();
        const QString path = folder + "/copying.wav";
        const QByteArray audio = bytesOf(tone(3 * 22050 + 17, 2, 22050));
        QByteArray file = riffWave(chunk("fmt ", pcmFmt20(2, 22050)) + QByteArray("data") + le32(c.dataField) + audio);
        if (c.riffField || c.dataField == 0)
            file.replace(4, 4, le32(c.riffField));
        ASSERT_TRUE(writeAll(path, file));
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        {
            CAudioACM r;
            ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0) << c.name;
            r.setMemFormat(WaveFormatRecord::pcm(22050, 2));
            r.InitialiseCompression();
            QByteArray back;
            QByteArray buf(88200, '\0');
            for (qint32 n; (n = r.ReadAudioData(buf.data(), 1.0f)) > 0;)
                back.append(buf.constData(), n);
            EXPECT_EQ(back, audio) << c.name;
            (void)r.CloseAudioFile();   // a reader's close loses nothing
        }
        EXPECT_EQ(readAll(path), file) << c.name;
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.name;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name;
    }
}
