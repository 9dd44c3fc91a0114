// Deferred writes of every audio class the recorder writes: a buffer written while writes are
// deferred is on no disk until it is released (so a writer of several files can hand one buffer to
// all of them at once), and nothing deferred is lost at the release or the close, as FFmpeg reads
// the files.
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/tests/codectestsupport.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

struct Kind {
    const char* name;
    const char* extension;
    std::function<std::shared_ptr<IAudioFile>()> make;
    bool indirect = false;
};

std::shared_ptr<IAudioFile> acm(int tag)
{
    auto a = std::make_shared<CAudioACM>();
    a->SetFileFormat(kRate, kChannels, tag);
    return a;
}

std::shared_ptr<IAudioFile> nct(qint32 type, int kbps, bool indirect = false)
{
    auto a = std::make_shared<CAudioNCT>();
    a->SetFileFormat(type, kRate, kbps, kChannels, 0);
    a->setWriteIndirect(indirect);
    return a;
}

std::shared_ptr<IAudioFile> wma(bool indirect)
{
    auto a = std::make_shared<CAudioWMA>();
    a->setProfileNum(23);
    a->setWriteIndirect(indirect);
    return a;
}

const Kind kKinds[] = {
    {"PcmWav", "wav", [] { return acm(1); }},
    {"ImaAdpcmWav", "wav", [] { return acm(17); }},
    {"Mp3", "mp3", [] { return nct(aftMP3, 128); }},
    {"Mp2", "mp2", [] { return nct(aftMP2, 192); }},
    {"OggVorbis", "ogg", [] { return nct(aftOGG, 128); }},
    {"Wma", "wma", [] { return wma(false); }},
    {"Mp3ThroughAWav", "mp3", [] { return nct(aftMP3, 128, true); }, true},
    {"WmaThroughAWav", "wma", [] { return wma(true); }, true},
};

void PrintTo(const Kind& kind, std::ostream* os)
{
    *os << kind.name;
}

// Bytes of every file in the folder, hidden ones too.
qint64 bytesIn(const QString& folder)
{
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        bytes += f.size();
    return bytes;
}

class DeferredWrites : public ::testing::TestWithParam<Kind> {
protected:
    codectest::ShippedProfiles m_profiles;
};

TEST_P(DeferredWrites, ABufferReachesTheDiskWhenReleasedAndNothingIsLost)
{
    const Kind& kind = GetParam();
    const QString folder = testsupport::makeTempFolder();
    const QString target = folder + QStringLiteral("/100000a.") + QLatin1String(kind.extension);
    auto file = kind.make();
    file->setMemFormat(WaveFormatRecord::pcm(kRate, kChannels));
    ASSERT_EQ(file->OpenAudioFile(target, fmWrite), 0);
    auto* deferred = dynamic_cast<DeferredAudioWrites*>(file.get());
    ASSERT_NE(deferred, nullptr);
    deferred->DeferWrites(true);

    const QByteArray second = codectest::tone(1.0);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const qint64 before = bytesIn(folder);
        ASSERT_GE(file->WriteAudioData(second.constData(), qint32(second.size())), 0);
        EXPECT_EQ(bytesIn(folder), before) << "the buffer reached the disk before its release";
        EXPECT_TRUE(deferred->ReleaseWrites());
        EXPECT_GT(bytesIn(folder), before) << "the released buffer is not on the disk";
    }
    // The last buffer is never released: the close writes it.
    ASSERT_GE(file->WriteAudioData(second.constData(), qint32(second.size())), 0);
    QString written = target;
    if (kind.indirect) {
        qint32 result = 0;
        const auto order = dynamic_cast<CodecFileBase&>(*file).CloseAudioFileLater(&result);
        ASSERT_TRUE(order) << result;
        written = order->source;
    } else {
        ASSERT_EQ(file->CloseAudioFile(), 0);
    }
    const std::optional<double> seconds = testsupport::ffprobeDuration(written);
    ASSERT_TRUE(seconds) << written.toStdString();
    // Every buffer is there (a codec may add a frame or two of its own at the end).
    EXPECT_GE(*seconds, 3.97) << written.toStdString();
    EXPECT_LT(*seconds, 4.2) << written.toStdString();
    const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(written);
    EXPECT_TRUE(decoded.ran && decoded.exitCode == 0) << decoded.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryClass, DeferredWrites, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
