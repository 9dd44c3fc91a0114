// What the codec and WMA classes promise alike, direct and indirect: closed-state answers, the memory
// format, positions while writing, the warnings of a refused open, write faults and the indirect close.
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/tests/codectestsupport.h"
#include "platform/errors/raisederror.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>


namespace {

using codectest::tone;
using codectest::ToolFolder;
using codectest::Warnings;


// Runs the same tests over four kinds of audio file object: MP3 or WMA, each writing directly or
// through a temporary WAV that a conversion tool turns into the target. An entry of kKinds is the
// test parameter; the fixture's make() builds the object from it, with m_warnings collecting what
// it reports, and target() names a file in a fresh folder. Most tests then open, write or read,
// and close, and compare results, warnings and the files left in the folder. Two derived fixtures
// hold what concerns the direct or the indirect kinds alone, and plain tests at the end need no
// kind.
struct Kind {
    const char* name;
    bool wma;
    bool indirect;
    const char* openSource;   // source of the warnings of OpenAudioFile
};

// The order counts: the suites further down take entries 0 and 2 as the direct kinds and 1 and 3
// as the indirect ones. The names become part of the test names, so GoogleTest needs them unique
// and made of letters, digits or underscores.
const Kind kKinds[] = {
    {"MP3Direct", false, false, "CAudioNCT.OpenWriteFile"},
    {"MP3Indirect", false, true, "CAudioNCT.OpenWriteFile"},
    {"WMADirect", true, false, "CAudioFileWMA.OpenWriteFile"},
    {"WMAIndirect", true, true, "CAudioFileWMA.OpenWriteFile"},
};

// GoogleTest finds this function through the namespace of Kind, so it has to stay beside the
// struct; without it a failing test would show the parameter as raw bytes.
void PrintTo(const Kind& kind, std::ostream* os)
{
    *os << kind.name;
}

// GoogleTest builds a new fixture for each test and kind, so the folder and the warnings list
// start empty every time.
class CodecClasses : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { m_dir = testsupport::makeTempFolder(); }

    // A fresh object of the kind: MP3 128 kbit/s or WMA profile 23, 44.1 kHz stereo memory format.
    std::shared_ptr<IAudioFile> make(bool indirect) const
    {
        // The profile number, the file format and the write mode are set through the concrete
        // class, before the object is handed on as an IAudioFile.
        std::shared_ptr<IAudioFile> file;
        if (GetParam().wma) {
            auto a = std::make_shared<CAudioWMA>();
            a->setProfileNum(23);
            a->setWriteIndirect(indirect);
            file = a;
        } else {
            auto a = std::make_shared<CAudioNCT>();
            a->SetFileFormat(aftMP3, 44100, 128, 2, 0);
            a->setWriteIndirect(indirect);
            file = a;
        }
        // make() is const, which makes m_warnings const here, while the object needs a sink it can
        // change. The cast is allowed because the fixture itself is not a const object.
        file->setParent(const_cast<Warnings*>(&m_warnings));
        file->setMemFormat(WaveFormatRecord::pcm(44100, 2));
        return file;
    }
    // The kind's own write mode; tests call the other overload with false when they need a direct
    // object whatever the kind.
    std::shared_ptr<IAudioFile> make() const { return make(GetParam().indirect); }
    QString target(const char* base) const
    {
        return QDir(m_dir).filePath(QLatin1String(base) + (GetParam().wma ? QStringLiteral(".wma") : QStringLiteral(".mp3")));
    }

    codectest::ShippedProfiles m_profiles;
    QString m_dir;
    Warnings m_warnings;
};

TEST_P(CodecClasses, NeverOpenedObjectAnswersAsClosed)
{
    auto a = make();
    // One second in the memory format: 44100 frames of 4 bytes are 176400 bytes, what the read of
    // 1.0f below may ask for.
    QByteArray buffer(176400, '\0');
    EXPECT_EQ(a->CloseAudioFile(), 0);
    EXPECT_FALSE(a->AudioOpen());
    EXPECT_EQ(a->CurrentPosition(), 0);
    EXPECT_EQ(a->AudioLength(), 0);
    EXPECT_EQ(a->ReadAudioData(buffer.data(), 1.0f), 0);
    // A write without an open file answers -1, while a read answers 0 as at the end of a file.
    EXPECT_EQ(a->WriteAudioData(buffer.constData(), 17640), -1);
    EXPECT_TRUE(a->GetLeftOverBuffer().isEmpty());
    EXPECT_TRUE(a->HandleOutOfProcess());
    EXPECT_EQ(a->BufLenSecs(), 0);
    EXPECT_TRUE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(m_warnings.list.isEmpty());
}

TEST_P(CodecClasses, UnknownOpenModeDoesNothing)
{
    auto a = make();
    const QString path = target("110000a");
    // The result is 0 although nothing was opened, so a caller has to ask AudioOpen() as well. The
    // path is remembered all the same.
    EXPECT_EQ(a->OpenAudioFile(path, enFileMode(7)), 0);
    EXPECT_FALSE(a->AudioOpen());
    EXPECT_EQ(a->AudioFileName(), path);
    EXPECT_TRUE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_P(CodecClasses, NonPcmMemoryFormatIsRefusedAndTheOldOneKept)
{
    auto a = make();
    // Differs from both the format make() sets and the refused one, so the values checked at the
    // end can come from this call alone.
    a->setMemFormat(WaveFormatRecord::pcm(22050, 1));
    WaveFormatRecord adpcm = WaveFormatRecord::pcm(44100, 2);
    // Just the tag changes; rate, channels and sizes remain those of a valid PCM record, so the
    // refusal must rest on the tag.
    adpcm.wFormatTag = 2;
    try {
        a->setMemFormat(adpcm);
        ADD_FAILURE() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, qint32(0x80042710));
        EXPECT_EQ(e.Source, QStringLiteral("MemFormat"));
        EXPECT_EQ(e.Description, QStringLiteral("The memory format must be PCM"));
    }
    const WaveFormatRecord kept = a->MemFormat();
    EXPECT_EQ(kept.wFormatTag, 1);
    EXPECT_EQ(kept.nSamplesPerSec, 22050u);
    EXPECT_EQ(kept.nChannels, 1);
    // 22050 frames of one 16-bit channel: 22050 x 2 = 44100 bytes a second, in blocks of 2 bytes.
    EXPECT_EQ(kept.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(kept.nBlockAlign, 2);
    EXPECT_EQ(kept.cbSize, 20);
}

TEST_P(CodecClasses, CurrentPositionFollowsTheWrite)
{
    // An indirect kind runs the conversion tool when it closes. A script takes its place, as this
    // test looks at positions and not at converted audio.
    ToolFolder tool(codectest::recordingTool());
    auto a = make();
    ASSERT_EQ(a->OpenAudioFile(target("120000a"), fmWrite), 0);
    EXPECT_EQ(a->CurrentPosition(), 0);
    const QByteArray second = tone(1.0);
    ASSERT_EQ(a->WriteAudioData(second.constData(), qint32(second.size())), second.size());
    EXPECT_NEAR(a->CurrentPosition(), 1.0, 0.002);
    // Half the buffer adds half a second to the position, which counts from the start of the file
    // and not from the last write.
    ASSERT_EQ(a->WriteAudioData(second.constData(), qint32(second.size() / 2)), second.size() / 2);
    EXPECT_NEAR(a->CurrentPosition(), 1.5, 0.002);
    EXPECT_EQ(a->CloseAudioFile(), 0);
    EXPECT_EQ(a->CurrentPosition(), 0);
    EXPECT_FALSE(a->AudioOpen());
}

TEST_P(CodecClasses, ReadsWhateverItsWriteModeIs)
{
    // Recorded directly, then read by an object of this kind: an indirect object reads like any other.
    const QString path = target("130000a");
    {
        auto w = make(false);
        ASSERT_EQ(w->OpenAudioFile(path, fmWrite), 0);
        const QByteArray audio = tone(2.0);
        ASSERT_EQ(w->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
        // The target appears under its own name at this close; before it the path has nothing to
        // read.
        ASSERT_EQ(w->CloseAudioFile(), 0);
    }
    auto r = make();
    ASSERT_EQ(r->OpenAudioFile(path, fmRead), 0);
    r->InitialiseCompression();
    EXPECT_TRUE(r->AudioOpen());
    EXPECT_EQ(r->AudioFileName(), path);
    // A reader has no temporary file, so this name stays empty, unlike after an open for writing.
    EXPECT_EQ(r->RecordedFileName(), QString());
    QByteArray buffer(176400, '\0');
    EXPECT_GT(r->ReadAudioData(buffer.data(), 1.0f), 0);
    EXPECT_NEAR(r->CurrentPosition(), 1.0, 0.1);
    EXPECT_EQ(r->CloseAudioFile(), 0);
    EXPECT_FALSE(r->AudioOpen());
    EXPECT_EQ(r->CurrentPosition(), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(m_warnings.list.isEmpty());
}

TEST_P(CodecClasses, UndeletableTargetRefusesTheOpenWithTheExactWarning)
{
    // A folder sits under the target's name. The indirect WMA write leaves an existing target to
    // the conversion tool; every other kind removes it first and refuses when it cannot.
    const QString path = target("140000a");
    // The inner folder keeps the one under the target's name from being empty, so removing it as
    // an empty folder would fail too.
    QDir().mkpath(path + QStringLiteral("/x"));
    auto a = make();
    const qint32 result = a->OpenAudioFile(path, fmWrite);
    if (GetParam().wma && GetParam().indirect) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(a->AudioOpen());
        EXPECT_TRUE(m_warnings.list.isEmpty());
        return;
    }
    // The deletion's own error: a folder cannot be deleted as a file (path/file access error).
    EXPECT_EQ(result, 75);
    EXPECT_FALSE(a->AudioOpen());
    ASSERT_EQ(m_warnings.list.size(), 1);
    EXPECT_EQ(m_warnings.list[0].Number, lawDeleteFile);
    EXPECT_EQ(m_warnings.list[0].Source, QLatin1String(GetParam().openSource));
    EXPECT_EQ(m_warnings.list[0].description, QStringLiteral("Cannot delete audio file:\n") + path);
    // The filter lists files alone, so the folder in the way does not count.
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList());   // no temporary file left behind
}

TEST_P(CodecClasses, WriteErrorIsNegativeAndNothingWrittenIsLost)
{
    const QString path = target("150000a");
    auto a = make();
    ASSERT_EQ(a->OpenAudioFile(path, fmWrite), 0);
    // The WAV of an indirect kind takes 176400 bytes a second and passes 40000 within the first
    // write. At 128 kbit/s a direct kind writes about 16000 bytes a second and gets there after
    // some 2.5 seconds, which is why the loop offers up to eight.
    codectest::FileSizeLimit limit(40000);
    const QByteArray audio = tone(1.0);
    qint32 worst = 0;
    for (int i = 0; i < 8 && worst == 0; ++i)
        worst = std::min(worst, a->WriteAudioData(audio.constData(), qint32(audio.size())));
    // Closing comes before lift(), so a direct kind's close still meets the limit and has to
    // report it.
    const qint32 closed = a->CloseAudioFile();
    limit.lift();
    EXPECT_EQ(worst, CodecFileSupport::resWriteFailed);
    EXPECT_TRUE(m_warnings.has(lawFailedWrite));
    if (GetParam().indirect) {
        // What reached the temporary WAV is converted: the target holds it and nothing hidden is left.
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
        auto r = make(false);
        ASSERT_EQ(r->OpenAudioFile(path, fmRead), 0);
        // About 40000 of the WAV's 176400 bytes a second are some 0.23 seconds, well above the 0.1
        // asked for.
        EXPECT_GT(r->AudioLength(), 0.1);
        (void)r->CloseAudioFile();   // a reader's close loses nothing
    } else {
        EXPECT_LT(closed, 0);
    }
    // What reached the disk stays, under one name or another (temporaries are hidden).
    qint64 kept = 0;
    for (const QFileInfo& f : QDir(m_dir).entryInfoList(QDir::Files | QDir::Hidden))
        kept += f.size();
    EXPECT_GT(kept, 0);
}

// The direct kinds alone: they write their own temporary file and rename it at close.
class DirectCodecClasses : public CodecClasses {};

TEST_P(DirectCodecClasses, CloseFaultsKeepTheRecordingAndAreReported)
{
    // The rename of a finished recording fails: the file keeps its temporary name, complete.
    {
        const QString path = target("170000a");
        auto a = make();
        ASSERT_EQ(a->OpenAudioFile(path, fmWrite), 0);
        const QByteArray audio = tone(1.0);
        ASSERT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
        // Has to come after the open: a direct kind clears the target's name first, and with the
        // folder already there it would refuse to open instead of failing at the rename.
        QDir().mkpath(path + QStringLiteral("/blocker"));   // something now sits under the target's name
        EXPECT_EQ(a->CloseAudioFile(), CodecFileSupport::resRenameFailed);
        EXPECT_FALSE(a->AudioOpen());
        ASSERT_EQ(m_warnings.list.size(), 1);
        EXPECT_EQ(m_warnings.list[0].Number, lawCloseFile);
        EXPECT_TRUE(m_warnings.list[0].description.contains(a->RecordedFileName()));
        auto r = make(false);
        ASSERT_EQ(r->OpenAudioFile(a->RecordedFileName(), fmRead), 0);
        // The whole second is there, so the audio was finished before the rename was tried.
        EXPECT_GE(r->AudioLength(), 1.0);
        (void)r->CloseAudioFile();   // a reader's close loses nothing
        // The second half expects exactly one warning of its own.
        m_warnings.list.clear();
    }
    // An empty recording whose temporary file cannot be deleted.
    const QString path = target("180000a");
    auto a = make();
    ASSERT_EQ(a->OpenAudioFile(path, fmWrite), 0);
    const QString temp = a->RecordedFileName();
    // No audio is written in this half, so the close wants to delete the temporary file. A folder
    // takes that file's place, and deleting it as a file fails.
    ASSERT_TRUE(QFile::remove(temp));
    QDir().mkpath(temp + QStringLiteral("/x"));
    EXPECT_EQ(a->CloseAudioFile(), CodecFileSupport::resDeleteFailed);
    ASSERT_EQ(m_warnings.list.size(), 1);
    EXPECT_EQ(m_warnings.list[0].Number, lawDeleteFile);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The indirect kinds alone.
class IndirectCodecClasses : public CodecClasses {};

// The recording is kept where the log processor and people find it: "<segment>.wav" beside the
// target; hidden only when that name is taken.
TEST_P(IndirectCodecClasses, FailedConversionKeepsTheWavVisibleAndSaysWhy)
{
    // The exit code is chosen to be recognised again in the warning's text.
    ToolFolder tool("#!/bin/sh\nexit 3\n");
    for (const bool visibleNameTaken : {false, true}) {
        SCOPED_TRACE(visibleNameTaken ? "taken" : "free");
        m_warnings.list.clear();
        const QString path = target(visibleNameTaken ? "161000a" : "160000a");
        const QString visible = QDir(m_dir).filePath(visibleNameTaken ? "161000a.wav" : "160000a.wav");
        if (visibleNameTaken) {
            // Occupies the visible name in the second round, so the recording has to stay under
            // its hidden one.
            QFile taken(visible);
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
            taken.write("older");
        }
        auto a = make();
        ASSERT_EQ(a->OpenAudioFile(path, fmWrite), 0);
        // Read before the close, because a failed conversion can move the recording and change
        // what RecordedFileName() returns.
        const QString hidden = a->RecordedFileName();
        const QByteArray audio = tone(0.5);
        ASSERT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
        EXPECT_EQ(a->CloseAudioFile(), CodecFileSupport::resConversionFailed);
        ASSERT_EQ(m_warnings.list.size(), 1);
        EXPECT_EQ(m_warnings.list[0].Number, lawCloseFile);
        EXPECT_EQ(m_warnings.list[0].Source,
                  GetParam().wma ? QStringLiteral("CAudioWMA.CloseAudioFile") : QStringLiteral("CAudioNCT.CloseAudioFile"));
        EXPECT_TRUE(m_warnings.list[0].description.contains(QStringLiteral("exit code 3")));
        // 44 bytes are the plain WAV header alone; anything above that means audio was kept.
        EXPECT_TRUE(QFileInfo(a->RecordedFileName()).size() > 44);
        EXPECT_FALSE(QFileInfo::exists(path));
        const QString kept = visibleNameTaken ? hidden : visible;
        EXPECT_EQ(a->RecordedFileName(), kept);
        // make() returns the interface, so this name is reached through CodecFileBase. It has to
        // agree with RecordedFileName() and with the path that ends the warning.
        EXPECT_EQ(dynamic_cast<CodecFileBase*>(a.get())->KeptRecordingName(), kept);
        EXPECT_TRUE(m_warnings.list[0].description.endsWith(QStringLiteral("The recording is kept as\n") + kept));
    }
}

// Runs the common tests for all four kinds. The derived fixtures do not repeat them, since
// GoogleTest ties a TEST_P to the suite it names.
INSTANTIATE_TEST_SUITE_P(Kinds, CodecClasses, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Kinds, DirectCodecClasses, ::testing::Values(kKinds[0], kKinds[2]),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Kinds, IndirectCodecClasses, ::testing::Values(kKinds[1], kKinds[3]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodecClassesOpen, RefusedCreationSendsTheExactOpenSegmentWarning)
{
    // An MP3 rate the encoder does not take: the file cannot be created.
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("170000a.mp3"));
    Warnings warnings;
    CAudioNCT a;
    a.SetFileFormat(aftMP3, 7000, 128, 2, 0);
    a.setParent(&warnings);
    a.setMemFormat(WaveFormatRecord::pcm(7000, 2));
    const qint32 result = a.OpenAudioFile(path, fmWrite);
    EXPECT_LT(result, 0);
    EXPECT_FALSE(a.AudioOpen());
    ASSERT_EQ(warnings.list.size(), 1);
    EXPECT_EQ(warnings.list[0].Number, lawOpenFile);
    EXPECT_EQ(warnings.list[0].Source, QStringLiteral("CAudioNCT.OpenWriteFile"));
    // The warning names the temporary file, not the target the caller passed in.
    EXPECT_EQ(warnings.list[0].description, QStringLiteral("Cannot open segment:\n") + a.RecordedFileName());
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(CodecClassesFactory, NewMp3HasBitRateZeroUntilLoaded)
{
    auto format = ChooseAudioClass(aftMP3);
    auto* mp3 = dynamic_cast<CAudioNCT*>(format.get());
    ASSERT_NE(mp3, nullptr);
    EXPECT_EQ(mp3->FormatType(), 4);
    EXPECT_EQ(mp3->BitRate(), 0);
    EXPECT_EQ(mp3->SampleRate(), 44100);
    EXPECT_EQ(mp3->Channels(), 2);
    const QString ini = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("Arvo.ini"));
    // Nothing here writes this ini file, so the 128 expected next is the default LoadFormat falls
    // back to, not a stored value.
    mp3->LoadFormat(ini, QStringLiteral("Output1"));
    EXPECT_EQ(mp3->BitRate(), 128);
    EXPECT_EQ(mp3->FormatType(), 4);
}

TEST(CodecFileSupportText, GroupsAndNumbers)
{
    struct Group { qint64 value; const char* text; };
    // Groups are counted from the right and the sign is no digit: 999 gets no comma, -22050 gets
    // one.
    for (const Group g : {Group{8000, "8,000"}, Group{44100, "44,100"}, Group{1234567, "1,234,567"}, Group{999, "999"},
                          Group{-22050, "-22,050"}}) {
        EXPECT_EQ(CodecFileSupport::GroupThousands(g.value), QLatin1String(g.text)) << g.value;
    }
    struct Lenient { const char* text; qint32 value; };
    // The number at the start counts, after blanks, and what follows it is ignored. Halves go to
    // the even neighbour: 96.5 gives 96 but 97.5 gives 98. Text without a leading number gives 0,
    // and so does 1e99, whose exponent is read and takes it out of the qint32 range.
    for (const Lenient l : {Lenient{"128", 128}, Lenient{" 96.5kbps", 96}, Lenient{"97.5", 98}, Lenient{"x12", 0},
                            Lenient{"", 0}, Lenient{"-3", -3}, Lenient{"1e99", 0}}) {
        EXPECT_EQ(CodecFileSupport::LenientNumber(QLatin1String(l.text)), l.value) << l.text;
    }
}

}  // namespace
