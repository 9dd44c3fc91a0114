// The WMA audio class over real files: profiles, round trips, seeking, bad input and indirect writing.
#include "platform/profile/inifile.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/tests/codectestsupport.h"
#include "shared/general/cbderr.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using codectest::kShippedProfiles;

using WmaWarnings = codectest::Warnings;
using codectest::tone;

class WmaTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = testsupport::makeTempFolder(); }

    std::shared_ptr<CAudioWMA> writer(qint32 profile, bool indirect = false)
    {
        auto a = std::make_shared<CAudioWMA>();
        a->setProfileNum(profile);
        a->setWriteIndirect(indirect);
        a->setParent(&m_warnings);
        a->setMemFormat(WaveFormatRecord::pcm(44100, 2));
        return a;
    }
    QString write(qint32 profile, double seconds)
    {
        const QString target = QDir(m_dir).filePath(QStringLiteral("120000a.wma"));
        auto a = writer(profile);
        EXPECT_EQ(a->OpenAudioFile(target, fmWrite), 0);
        EXPECT_TRUE(a->AudioOpen());
        EXPECT_FALSE(QFileInfo::exists(target));
        const QByteArray audio = tone(seconds);
        for (qsizetype at = 0; at < audio.size(); at += 35280) {
            const qint32 n = qint32(std::min<qsizetype>(35280, audio.size() - at));
            EXPECT_EQ(a->WriteAudioData(audio.constData() + at, n), n);
        }
        EXPECT_EQ(a->CloseAudioFile(), 0);
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_FALSE(QFileInfo::exists(a->RecordedFileName()));
        return target;
    }
    qint64 readAll(CAudioWMA& a, float secs = 1.0f)
    {
        const WaveFormatRecord mem = a.MemFormat();
        const qint32 capacity = qint32(secs * mem.nSamplesPerSec) * mem.nBlockAlign;
        QByteArray buffer(capacity + 256, '\x77');
        qint64 bytes = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            const qint32 got = a.ReadAudioData(buffer.data(), secs);
            EXPECT_GE(got, 0);
            EXPECT_LE(got, capacity);
            // Nothing is ever placed behind the buffer the caller said it has.
            EXPECT_EQ(buffer.mid(capacity), QByteArray(256, '\x77'));
            if (got <= 0)
                break;
            bytes += got;
        }
        return bytes / mem.nBlockAlign;
    }

    codectest::ShippedProfiles m_profiles;
    QString m_dir;
    WmaWarnings m_warnings;
};

TEST_F(WmaTest, ProfileSettings)
{
    const QString ini = QDir(m_dir).filePath(QStringLiteral("Arvo.ini"));
    CAudioWMA a;
    EXPECT_EQ(a.ProfileNum(), 0);
    EXPECT_EQ(a.FormatType(), 16);
    a.LoadFormat(ini, QStringLiteral("Output1"));
    EXPECT_EQ(a.ProfileNum(), 23);
    EXPECT_EQ(a.SampleRate(), 44100);
    EXPECT_EQ(a.Channels(), 2);
    EXPECT_EQ(a.Description(), QStringLiteral("44,100Hz; Stereo; 128 kbps"));
    EXPECT_EQ(a.GetBlockAlign(), 4);

    a.setProfileNum(18);   // 44.1 kHz stereo 64 kbit/s
    EXPECT_DOUBLE_EQ(a.DataSize(3600), 28800000.0);
    platform::IniFile::writeString(ini, QStringLiteral("Output1"), QStringLiteral("Other"), QStringLiteral("x"));
    a.SaveFormat(ini, QStringLiteral("Output1"));
    EXPECT_EQ(platform::IniFile::readSection(ini, QStringLiteral("Output1")),
              (QStringList{"Other=x", "ProfileNum=18"}));

    const CommonFormat cf = a.CommonFormat();
    EXPECT_EQ(cf.FormatType(), 16);
    EXPECT_EQ(cf.ProfileNum(), 18);
    EXPECT_EQ(cf.BitRate(), 64);
    EXPECT_EQ(cf.ProfileFile(), kShippedProfiles);
    CAudioWMA b;
    b.setCommonFormat(*CommonFormat::fromFormatText(cf.FormatText()));
    EXPECT_EQ(b.ProfileNum(), 18);
    EXPECT_TRUE(b.IsSameFormat(&a));
    CommonFormat wav;
    wav.setFormatType(aftWAV);
    b.setCommonFormat(wav);
    EXPECT_EQ(b.ProfileNum(), 18);
    b.setProfileNum(23);
    EXPECT_FALSE(b.IsSameFormat(&a));
    CAudioNCT other;
    EXPECT_FALSE(a.IsSameFormat(&other));
    auto copy = a.CopyFormat();
    EXPECT_TRUE(a.IsSameFormat(copy.get()));
}

TEST_F(WmaTest, SameFormatAsksForAWmaObject)
{
    CAudioWMA a;
    a.setProfileNum(23);
    EXPECT_FALSE(a.IsSameFormat(static_cast<const IAudioFormat*>(nullptr)));
    // Another class that claims the WMA type cannot be compared by profile.
    CAudioNCT pretender;
    pretender.SetFileFormat(aftWMA, 44100, 128, 2, 0);
    EXPECT_THROW(a.IsSameFormat(&pretender), RaisedError);
}

// A file reads as the frames written, to the frame, whatever part of its codec's last frame they
// fill: the rest of that frame and the frame of silence after it decode too (as ffmpeg shows), but
// the header states the audio (as ffprobe shows).
TEST_F(WmaTest, RoundTripGivesTheFramesWritten)
{
    for (const qint64 frames : {qint64(3 * 44100), qint64(3 * 44100 + 1000), qint64(2048 * 64)}) {
        SCOPED_TRACE(frames);
        const QString path = write(23, double(frames) / 44100);
        CAudioWMA r;
        r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
        ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
        r.InitialiseCompression();
        ASSERT_TRUE(r.AudioOpen());
        EXPECT_EQ(r.ProfileNum(), 23);
        EXPECT_EQ(std::llround(r.AudioLength() * 44100), frames);
        EXPECT_EQ(readAll(r), frames);
        EXPECT_EQ(r.CloseAudioFile(), 0);
        const testsupport::OutsideRun stated = testsupport::runOutside(
            QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format_tags=AudioFrames", "-of", "csv=p=0", path});
        EXPECT_EQ(QString::fromLatin1(stated.out).trimmed().toLongLong(), frames) << stated.problem.toStdString();
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(path);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.problem.toStdString() << decoded.err.toStdString();
        const qint64 padding = decoded.out.size() / 4 - frames;
        EXPECT_GE(padding, 2048);
        EXPECT_LT(padding, 2 * 2048);
        QFile::remove(path);
    }
    EXPECT_TRUE(m_warnings.list.isEmpty());
}

// A WMA frame is completed by the next one's overlap: the file's last audio decodes as the audio
// (ffmpeg's reading), not as the noise an uncompleted frame gives, whatever part of a frame it fills.
TEST_F(WmaTest, TheLastAudioDecodesAsTheAudio)
{
    for (const double seconds : {3.0, 3.0 + 1000 / 44100.0, 3.0 + 2047 / 44100.0}) {
        SCOPED_TRACE(seconds);
        const QString path = write(23, seconds);
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(path);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.problem.toStdString() << decoded.err.toStdString();
        const QByteArray written = tone(seconds);
        const auto* in = reinterpret_cast<const qint16*>(written.constData());
        const auto* out = reinterpret_cast<const qint16*>(decoded.out.constData());
        const qint64 frames = written.size() / 4;
        ASSERT_GE(decoded.out.size() / 4, frames);
        // The tone's last tenth of a second against what the file gives there: the codec's error
        // stays a small part of the tone's level.
        double error = 0;
        double level = 0;
        for (qint64 i = frames - 4410; i < frames; ++i) {
            error += std::abs(int(out[2 * i]) - int(in[2 * i]));
            level += std::abs(int(in[2 * i]));
        }
        EXPECT_LT(error, 0.2 * level) << "the end of the audio decodes as something else";
        QFile::remove(path);
    }
}

TEST_F(WmaTest, OpeningForReadingTakesTheNumberOfTheMatchingProfile)
{
    const QString path = write(23, 1);   // 44.1 kHz stereo 128 kbit/s
    const QString junk = QDir(m_dir).filePath(QStringLiteral("junk.wma"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, '\x30'));
    }
    // A profile file without any 44.1 kHz stereo profile.
    const QString speech = QDir(m_dir).filePath(QStringLiteral("speech.prx"));
    {
        QFile f(speech);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("5, 22050, 1, 48000, Speech 22 kHz mono 48 kbit/s\n"
                "7, 22050, 2, 48000, Radio 22 kHz stereo 48 kbit/s\n");
    }
    const QString missing = QDir(m_dir).filePath(QStringLiteral("missing.wma"));

    struct Case {
        const char* name;
        QString profiles;
        QString file;
        qint32 before;
        qint32 result;
        qint32 after;
    };
    const Case cases[] = {
        {"a profile matches", kShippedProfiles, path, 18, 0, 23},
        {"no profile matches", speech, path, 7, 0, 0},
        {"no profile file", QString(), path, 7, 0, 0},
        {"the file cannot be opened", speech, junk, 7, -1, 7},
        {"there is no file", speech, missing, 7, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioWMA::SetProgramProfileFile(c.profiles);
        CAudioWMA r;
        r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
        r.setProfileNum(c.before);
        ASSERT_EQ(r.ProfileNum(), c.before);
        EXPECT_EQ(r.OpenAudioFile(c.file, fmRead), c.result);
        EXPECT_EQ(r.ProfileNum(), c.after);
        if (c.result == 0 && c.file == path) {
            EXPECT_GT(readAll(r), 40000);   // the number has nothing to do with decoding
        }
        (void)r.CloseAudioFile();   // a reader's close loses nothing
    }
}

TEST_F(WmaTest, ReadingIntoAnotherFormatNeverOverfillsTheBuffer)
{
    struct Mem { int rate, channels; };
    const QString mono = [&] {
        const QString p = write(4, 2);   // 22.05 kHz mono file
        const QString to = QDir(m_dir).filePath(QStringLiteral("mono.wma"));
        QFile::rename(p, to);
        return to;
    }();
    for (const Mem m : {Mem{44100, 2}, Mem{48000, 1}, Mem{8000, 2}}) {
        CAudioWMA r;
        r.setMemFormat(WaveFormatRecord::pcm(quint32(m.rate), quint16(m.channels)));
        ASSERT_EQ(r.OpenAudioFile(mono, fmRead), 0);
        EXPECT_NEAR(double(readAll(r, 0.25f)), 2.0 * m.rate, 4096.0 * m.rate / 22050);
    }
}

// A length in float seconds holds the whole frames it names: 900 frames at 44.1 kHz are 899.99998
// as a float, and are read as 900 (a reader asking for what is left of a file would lose the last
// one), while half a frame more than n, as callers ask to be safe, is still n.
TEST_F(WmaTest, FloatSecondsHoldTheWholeFramesTheyName)
{
    const QString path = write(23, 1);
    CAudioWMA r;
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    QByteArray buffer(44100 * 4, '\0');
    ASSERT_LT(double(float(900.0 / 44100)) * 44100, 900.0);
    EXPECT_EQ(r.ReadAudioData(buffer.data(), float(900.0 / 44100)), 900 * 4);
    EXPECT_EQ(r.ReadAudioData(buffer.data(), float(900.5 / 44100)), 900 * 4);
}

// Read at another rate to its end, a file gives what FFmpeg decodes of its audio (the frames its
// header states, as ffprobe reads them) converted to that rate: the rate converter's last frames,
// which it holds until the stream ends, come out at the end too.
TEST_F(WmaTest, ReadAtAnotherRateToItsEndEndsWithTheConvertersLastFrames)
{
    struct Case {
        qint32 profile;
        int memRate;
    };
    const Case cases[] = {{24, 44100}, {4, 44100}, {4, 8000}};   // 48 kHz stereo; 22.05 kHz mono
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("profile %1 read at %2 Hz").arg(c.profile).arg(c.memRate).toStdString());
        const QString path = write(c.profile, 1.1);
        const testsupport::OutsideRun stated = testsupport::runOutside(
            QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format_tags=AudioFrames", "-of", "csv=p=0", path});
        bool ok = false;
        const qint64 audio = QString::fromLatin1(stated.out).trimmed().toLongLong(&ok);
        ASSERT_TRUE(ok && audio > 0) << stated.out.toStdString() << stated.problem.toStdString();
        const testsupport::OutsideRun converted = testsupport::runOutside(
            QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-xerror", "-i", path, "-af",
                                       QStringLiteral("atrim=end_sample=%1").arg(audio), "-ar", QString::number(c.memRate),
                                       "-ac", "2", "-f", "s16le", "-"});
        ASSERT_TRUE(converted.ran && converted.exitCode == 0) << converted.problem.toStdString();
        CAudioWMA r;
        r.setMemFormat(WaveFormatRecord::pcm(quint32(c.memRate), 2));
        ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
        // A read of a few frames, fewer than the converter holds back, is no end of the file.
        QByteArray few(64, '\0');
        const qint32 first = r.ReadAudioData(few.data(), float(3.5 / c.memRate));
        EXPECT_EQ(first, 3 * 4);
        EXPECT_EQ(first / 4 + readAll(r, 0.25f), converted.out.size() / 4);
        QFile::remove(path);
    }
}

TEST_F(WmaTest, SeekFractionAndMemFormatChangeKeepThePosition)
{
    const QString path = write(23, 3);
    CAudioWMA r;
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    r.SeekFraction(0.5f);
    EXPECT_NEAR(r.CurrentPosition(), 1.5, 2048 / 44100.0);
    r.setMemFormat(WaveFormatRecord::pcm(22050, 1));   // reopens and goes back to where it was
    EXPECT_TRUE(r.AudioOpen());
    EXPECT_NEAR(r.CurrentPosition(), 1.5, 2048 / 44100.0);
    EXPECT_NEAR(double(readAll(r)), 1.5 * 22050, 2048);
    r.SeekFraction(1.0f);
    EXPECT_NEAR(r.CurrentPosition(), r.AudioLength(), 2.0 / 44100);
}

// A reader's length is its frames' own, and its position the frame its next read begins with,
// after reads of any length and after a seek: not whole milliseconds, not where the decoder stands
// with converted audio still waiting. A client that takes a file's frames up to its segment's end
// counts on both.
TEST_F(WmaTest, TheLengthAndThePositionCountFrames)
{
    const QString path = write(23, 3.0 + 333.0 / 44100);
    CAudioWMA r;
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    std::vector<qint16> all;
    QByteArray buffer(44100 * 4, '\0');
    for (qint32 got; (got = r.ReadAudioData(buffer.data(), 0.3f)) > 0;) {
        const auto* s = reinterpret_cast<const qint16*>(buffer.constData());
        all.insert(all.end(), s, s + got / 2);
        ASSERT_NEAR(r.CurrentPosition() * 44100, double(all.size() / 2), 1e-6);
    }
    EXPECT_NEAR(r.AudioLength() * 44100, double(all.size() / 2), 1e-6);
    for (const float fraction : {0.37f, 0.5f}) {
        SCOPED_TRACE(fraction);
        r.SeekFraction(fraction);
        const qint64 at = std::llround(r.CurrentPosition() * 44100);
        EXPECT_EQ(at, qint64(std::floor(double(fraction) * double(all.size() / 2))));
        ASSERT_GT(r.ReadAudioData(buffer.data(), 0.1f), 0);
        const auto* s = reinterpret_cast<const qint16*>(buffer.constData());
        double error = 0;   // the decoder settles before the frame: the same audio, not the same bits
        for (int i = 0; i < 4410 * 2; ++i)
            error += std::abs(int(s[i]) - int(all[size_t(at * 2 + i)]));
        EXPECT_LT(error / (4410 * 2), 30);
    }
}

// Silence an indirect write owes goes into its WAV as the other outputs' does, without a sample
// written (ContinuableAudioFile::WriteSilence), and the converted file holds it at its place; a
// direct write has no such silence and says so, writing nothing.
TEST_F(WmaTest, AnIndirectWritesSilenceGoesIntoItsWavUnwritten)
{
    if (!QFileInfo(CAudioNCT::ConversionToolPath()).isExecutable())
        GTEST_SKIP() << "conversion tool not built";
    const QByteArray second = tone(1);
    auto direct = writer(23);
    ASSERT_EQ(direct->OpenAudioFile(QDir(m_dir).filePath(QStringLiteral("170500a.wma")), fmWrite), 0);
    EXPECT_EQ(direct->WriteSilence(second.size()), ContinuableAudioFile::resSilenceNotCheap);
    EXPECT_EQ(direct->CloseAudioFile(), 0);

    auto a = writer(23, true);
    const QString target = QDir(m_dir).filePath(QStringLiteral("171000a.wma"));
    ASSERT_EQ(a->OpenAudioFile(target, fmWrite), 0);
    EXPECT_EQ(a->WriteAudioData(second.constData(), qint32(second.size())), second.size());
    EXPECT_EQ(a->WriteSilence(8 * qint64(second.size())), 0);
    EXPECT_EQ(a->WriteAudioData(second.constData(), qint32(second.size())), second.size());
    EXPECT_EQ(a->CloseAudioFile(), 0);
    const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(target);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.problem.toStdString() << decoded.err.toStdString();
    const auto* s = reinterpret_cast<const qint16*>(decoded.out.constData());
    const qint64 frames = decoded.out.size() / 4;
    ASSERT_GE(frames, 10 * 44100);
    const auto loudness = [&](double from, double to) {
        double sum = 0;
        for (qint64 i = qint64(from * 44100); i < qint64(to * 44100); ++i)
            sum += std::abs(int(s[2 * i]));
        return sum / ((to - from) * 44100);
    };
    EXPECT_GT(loudness(0.1, 0.9), 1000);
    EXPECT_LT(loudness(1.1, 8.9), 5);
    EXPECT_GT(loudness(9.1, 9.9), 1000);
}

TEST_F(WmaTest, EmptyWriteLeavesNoFile)
{
    auto a = writer(23);
    ASSERT_EQ(a->OpenAudioFile(QDir(m_dir).filePath(QStringLiteral("e.wma")), fmWrite), 0);
    EXPECT_EQ(a->CloseAudioFile(), 0);
    EXPECT_TRUE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(WmaTest, MissingOrBadProfileFileRefusesWritingWithAReason)
{
    const QString bad = QDir(m_dir).filePath(QStringLiteral("bad.prx"));
    QFile f(bad);
    f.open(QIODevice::WriteOnly);
    f.write("23, 44100, stereo, 128000\n");
    f.close();
    for (const QString& profiles : {QDir(m_dir).filePath(QStringLiteral("none.prx")), bad, QString()}) {
        CAudioWMA::SetProgramProfileFile(profiles);
        m_warnings.list.clear();
        auto a = writer(23);
        const QString target = QDir(m_dir).filePath(QStringLiteral("130000a.wma"));
        EXPECT_LT(a->OpenAudioFile(target, fmWrite), 0) << profiles.toStdString();
        EXPECT_FALSE(a->AudioOpen());
        ASSERT_TRUE(m_warnings.has(lawOpenFile));
        // The warning's text is exact: what went wrong in detail goes to the debug log.
        EXPECT_EQ(m_warnings.list.first().description, QStringLiteral("Cannot open segment:\n") + a->RecordedFileName());
        EXPECT_EQ(m_warnings.list.first().Source, QStringLiteral("CAudioFileWMA.OpenWriteFile"));
        EXPECT_EQ(a->WriteAudioData(tone(0.1).constData(), 17640), -1);
        EXPECT_EQ(QDir(m_dir).entryList({QStringLiteral("*.wma")}, QDir::Files).size(), 0);
    }
    // Reading needs no profiles.
    CAudioWMA::SetProgramProfileFile(kShippedProfiles);
    const QString path = write(23, 1);
    CAudioWMA::SetProgramProfileFile(QString());
    CAudioWMA r;
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r.OpenAudioFile(path, fmRead), 0);
    EXPECT_GT(readAll(r), 40000);
}

TEST_F(WmaTest, UnknownProfileRefusesWriting)
{
    auto a = writer(999);
    EXPECT_LT(a->OpenAudioFile(QDir(m_dir).filePath(QStringLiteral("x.wma")), fmWrite), 0);
    EXPECT_TRUE(m_warnings.has(lawOpenFile));
}

TEST_F(WmaTest, BadFilesFailCleanly)
{
    auto make = [&](const char* name, const QByteArray& content) {
        const QString p = QDir(m_dir).filePath(QLatin1String(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return p;
    };
    for (const QString& p : {QDir(m_dir).filePath(QStringLiteral("missing.wma")), make("empty.wma", {})}) {
        CAudioWMA a;
        EXPECT_EQ(a.OpenAudioFile(p, fmRead), 0);
        EXPECT_FALSE(a.AudioOpen());
        EXPECT_EQ(a.AudioLength(), 0);
    }
    for (const QString& p : {make("text.wma", QByteArray("not a wma file\n").repeated(200)),
                             make("junk.wma", QByteArray(5000, '\x30'))}) {
        CAudioWMA a;
        a.setMemFormat(WaveFormatRecord::pcm(44100, 2));
        EXPECT_EQ(a.OpenAudioFile(p, fmRead), -1);
        EXPECT_FALSE(a.AudioOpen());
        EXPECT_EQ(a.ReadAudioData(QByteArray(176400, 0).data(), 1.0f), 0);
    }
}

// ---- indirect writing ---------------------------------------------------------------------------

using WmaToolFolder = codectest::ToolFolder;

TEST_F(WmaTest, IndirectCloseEndsWithTheProfileFile)
{
    WmaToolFolder tool(codectest::recordingTool());
    auto a = writer(23, true);
    const QString target = QDir(m_dir).filePath(QStringLiteral("140000a.wma"));
    ASSERT_EQ(a->OpenAudioFile(target, fmWrite), 0);
    const QByteArray audio = tone(1);
    EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
    const QStringList expected = a->ConversionArguments();
    EXPECT_EQ(a->CloseAudioFile(), 0);
    const QStringList got = tool.arguments();
    EXPECT_EQ(got, expected);
    ASSERT_EQ(got.size(), 4);
    EXPECT_TRUE(got[2].startsWith(QStringLiteral("/DSTFORMAT=")));
    EXPECT_EQ(got[3], QStringLiteral("/PRXFILE=") + kShippedProfiles);
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("140000a.wma")});
}

TEST_F(WmaTest, FailedConversionKeepsTheTemporaryWav)
{
    WmaToolFolder tool("#!/bin/sh\nexit 1\n");
    auto a = writer(23, true);
    ASSERT_EQ(a->OpenAudioFile(QDir(m_dir).filePath(QStringLiteral("150000a.wma")), fmWrite), 0);
    const QByteArray audio = tone(1);
    EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
    EXPECT_EQ(a->CloseAudioFile(), CAudioWMA::resConversionFailed);
    EXPECT_TRUE(m_warnings.has(lawCloseFile));
    CAudioNCT r;
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r.OpenAudioFile(a->RecordedFileName(), fmRead), 0);
    EXPECT_NEAR(r.AudioLength(), 1.0, 0.001);
}

TEST_F(WmaTest, EmptyIndirectWriteSkipsTheTool)
{
    WmaToolFolder tool("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexit 0\n");
    auto a = writer(23, true);
    ASSERT_EQ(a->OpenAudioFile(QDir(m_dir).filePath(QStringLiteral("160000a.wma")), fmWrite), 0);
    EXPECT_EQ(a->CloseAudioFile(), 0);
    EXPECT_FALSE(QFileInfo::exists(tool.root() + QStringLiteral("/Brindle Shared/Reencoder/ran")));
    EXPECT_TRUE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(WmaTest, IndirectWriteThroughTheRealTool)
{
    if (!QFileInfo(CAudioNCT::ConversionToolPath()).isExecutable())
        GTEST_SKIP() << "conversion tool not built";
    auto a = writer(23, true);
    const QString target = QDir(m_dir).filePath(QStringLiteral("170000a.wma"));
    ASSERT_EQ(a->OpenAudioFile(target, fmWrite), 0);
    const QByteArray audio = tone(2);
    EXPECT_EQ(a->WriteAudioData(audio.constData(), qint32(audio.size())), audio.size());
    EXPECT_EQ(a->CloseAudioFile(), 0);
    CAudioWMA r;
    r.setMemFormat(WaveFormatRecord::pcm(44100, 2));
    ASSERT_EQ(r.OpenAudioFile(target, fmRead), 0);
    EXPECT_NEAR(r.AudioLength(), 2.0, 0.1);
}

}  // namespace
