// A long silence before a file's first audio (a start late in its segment) made of silent packets:
// it reaches the disk as it is made instead of waiting in memory for the audio, and a disk that
// refuses part of it takes the rest when it takes data again, before the audio that follows, so
// the audio lands where it belongs. Checked with the ffmpeg program.
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/standintool.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = 22050;
// Ten minutes of whole MPEG frames (1152 and 576 samples): nothing of the silence is left for the
// encoder, whose first frame would otherwise send out all that waits before it.
constexpr qint64 kSilenceFrames = 11484 * 1152;
constexpr double kSilenceSeconds = double(kSilenceFrames) / kRate;
constexpr double kToneSeconds = 2.0;

struct Case {
    const char* name;
    const char* ext;
    qint32 codec;
    int kbps;
};

const Case kCases[] = {
    {"Mp2", "mp2", CodecFileObject::codecMP2, 64},
    {"Mp3", "mp3", CodecFileObject::codecMP3, 32},
    {"Ogg", "ogg", CodecFileObject::codecOGG, 48},
};

void setFormat(CodecFileObject& f, const Case& c)
{
    if (c.codec == CodecFileObject::codecMP2)
        f.SetFormatMP2(kRate, c.kbps, 1);
    else if (c.codec == CodecFileObject::codecMP3)
        f.SetFormatMP3(CodecFormat{kRate, 1, c.kbps});
    else
        f.SetFormatOGG(kRate, 1, c.kbps);
    f.SetArrayFormat(kRate, 1);
}

QList<qint16> tone()
{
    QList<qint16> s(qsizetype(kToneSeconds * kRate));
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = qint16(9000 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
    return s;
}

// The file as the ffmpeg program decodes it: its length in seconds and where the tone begins.
struct Decoded {
    double seconds = 0;
    double onset = -1;
};

Decoded decodeOutside(const QString& path)
{
    const testsupport::OutsideRun run = testsupport::ffmpegDecode(path);
    EXPECT_EQ(run.exitCode, 0) << run.problem.toStdString() << run.err.constData();
    Decoded d;
    const qsizetype frames = run.out.size() / 2;
    d.seconds = double(frames) / kRate;
    for (qsizetype i = 0; i < frames; ++i) {
        qint16 s = 0;
        std::memcpy(&s, run.out.constData() + i * 2, 2);
        if (std::abs(int(s)) > 2000) {
            d.onset = double(i) / kRate;
            break;
        }
    }
    return d;
}

class LongSilence : public ::testing::TestWithParam<Case> {
protected:
    QString path() const
    {
        return QDir(testsupport::makeTempFolder(QStringLiteral("longsilence")))
            .filePath(QStringLiteral("seg.") + QLatin1String(GetParam().ext));
    }
    static qint64 silenceFrames() { return kSilenceFrames; }
    void expectSilenceThenTone(const QString& file)
    {
        const Decoded d = decodeOutside(file);
        EXPECT_NEAR(d.seconds, kSilenceSeconds + kToneSeconds, 0.1);
        EXPECT_NEAR(d.onset, kSilenceSeconds, 0.1) << "the tone after all of the silence";
    }
};

TEST_P(LongSilence, ReachesTheDiskAsItIsMade)
{
    const QString file = path();
    CodecFileObject f;
    setFormat(f, GetParam());
    f.CreateForWriting(file, GetParam().codec);
    ASSERT_TRUE(f.WriteSilence(silenceFrames()));
    const qint64 afterSilence = QFileInfo(file).size();
    f.WriteSamples(tone());
    f.CloseFile();
    // The silence is nearly all of the file: the tone's two seconds are little beside it.
    EXPECT_GE(afterSilence, QFileInfo(file).size() * 9 / 10) << "the silence waited in memory";
    expectSilenceThenTone(file);
}

TEST_P(LongSilence, WhatARefusingDiskDidNotTakeGoesBeforeTheAudio)
{
    const QString file = path();
    CodecFileObject f;
    setFormat(f, GetParam());
    f.CreateForWriting(file, GetParam().codec);
    {
        // The disk takes a few seconds of the silence, then refuses as a full one does.
        const qint64 limit = GetParam().kbps * 1000 / 8 * 5;
        testsupport::FileSizeLimit full(rlim_t{quint64(limit)});
        ASSERT_TRUE(f.WriteSilence(silenceFrames())) << "silence is taken whatever the disk does";
        EXPECT_LE(QFileInfo(file).size(), limit);
        // Audio waits until the silence before it is on the disk.
        try {
            f.WriteSamples(tone());
            ADD_FAILURE() << "audio was taken while the silence before it could not be written";
        } catch (const CodecKitError& e) {
            EXPECT_EQ(e.Number, ckeDiskRefused);
        }
    }
    f.WriteSamples(tone());
    f.CloseFile();
    expectSilenceThenTone(file);
}

INSTANTIATE_TEST_SUITE_P(Formats, LongSilence, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
