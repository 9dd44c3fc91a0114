// Wave device questions and format names.
#include "capture/engine/wavehelpers.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"

#include <gtest/gtest.h>

namespace {

// Replaces the device list with declared virtual devices, two inputs and one output, and checks
// the MultimediaAPI answers against it. Device ids in the format questions count from 0, while the
// numbers in the name questions count from 1, so both ends of each range are probed. The debug
// level and the declarations are set through static calls and outlast the test, so both are put
// back at the end; EXPECT failures do not leave the function, so those lines are still reached.
TEST(WaveHelpers, FormatsNamesAndDescriptions)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440;in:silence;out:sink"));
    struct Case {
        qint32 rate;
        qint16 channels;
        bool ok;
    };
    // The case of 44100 Hz with 0 channels passes because only the rate decides.
    for (const Case& c : {Case{11025, 1, true}, Case{22050, 2, true}, Case{44100, 6, true}, Case{44100, 0, true},
                          Case{48000, 2, false}, Case{8000, 1, false}}) {
        EXPECT_EQ(MultimediaAPI::IsWaveInFormatSupported(1, c.rate, c.channels), c.ok) << c.rate;
        EXPECT_EQ(MultimediaAPI::IsWaveOutFormatSupported(0, c.rate, c.channels), c.ok) << c.rate;
    }
    // With inputs 0 and 1 and output 0 declared, these ids are the first ones past the end.
    EXPECT_FALSE(MultimediaAPI::IsWaveInFormatSupported(2, 44100, 2));
    EXPECT_FALSE(MultimediaAPI::IsWaveOutFormatSupported(1, 44100, 2));
    const int level = GeneralUtilities::DebugLevel();
    GeneralUtilities::SetDebugLevel(0);
    EXPECT_FALSE(MultimediaAPI::GetWaveInDeviceName(1).isEmpty());
    EXPECT_EQ(MultimediaAPI::GetWaveInDeviceName(1), platform::WaveDevices::inputName(0));
    EXPECT_TRUE(MultimediaAPI::GetWaveInDeviceName(3).isEmpty());
    EXPECT_TRUE(MultimediaAPI::GetWaveOutDeviceName(0).isEmpty());
    // Any level but 0 switches names to the number text, and virtual devices have no card, so both
    // numbers are 0.
    GeneralUtilities::SetDebugLevel(5);
    EXPECT_EQ(MultimediaAPI::GetWaveInDeviceName(2), QStringLiteral("PID = 0 : MID = 0"));
    EXPECT_EQ(MultimediaAPI::GetWaveOutDeviceName(1), QStringLiteral("PID = 0 : MID = 0"));
    GeneralUtilities::SetDebugLevel(level);
    const std::pair<qint32, const char*> names[] = {{2, "Windows WAV (WAV)"}, {4, "MPEG Layer 3 (mp3)"}, {8, "Ogg Vorbis"},
                                                    {16, "Windows Media Audio (WMA)"}, {32, "MPEG Layer 2 (mp2)"},
                                                    {-1, ""}, {1, ""}, {64, ""}};
    for (const auto& [type, text] : names)
        EXPECT_EQ(MultimediaAPI::GetFormatTypeDescription(type), QString::fromLatin1(text)) << type;
    EXPECT_TRUE(MultimediaAPI::DescribeWaveFormatRecord(WaveFormatRecord::pcm(44100, 2, 16)).contains(QLatin1String("44100")));
    platform::WaveDevices::useDefaultDeclarations();
}

}  // namespace
