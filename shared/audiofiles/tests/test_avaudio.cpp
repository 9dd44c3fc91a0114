// Tests of the audio class factory, the indirect-write flag and the format display texts.
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/audiofiles/caudiowma.h"

#include <gtest/gtest.h>

namespace {

// None stands for a null pointer as well as for an object of some other class, so a case that
// expects None accepts either.
enum class Kind { Acm, Nct, Wma, Null, None };

Kind kindOf(const std::shared_ptr<IAudioFormat>& f)
{
    if (!f)
        return Kind::None;
    if (std::dynamic_pointer_cast<CAudioACM>(f))
        return Kind::Acm;
    if (std::dynamic_pointer_cast<CAudioNCT>(f))
        return Kind::Nct;
    if (std::dynamic_pointer_cast<CAudioWMA>(f))
        return Kind::Wma;
    if (std::dynamic_pointer_cast<CAudioNull>(f))
        return Kind::Null;
    return Kind::None;
}

// Asks the object itself, not the program's flag. The ACM and Null classes are not asked and count
// as false, which lets one comparison in the type test serve every row.
bool writeIndirectOf(const std::shared_ptr<IAudioFormat>& f)
{
    if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(f))
        return nct->WriteIndirect();
    if (auto wma = std::dynamic_pointer_cast<CAudioWMA>(f))
        return wma->WriteIndirect();
    return false;
}

}  // namespace

TEST(AVAudio, ChooseAudioClassByType)
{
    struct Case {
        qint32 type;
        Kind kind;
        qint32 formatType;
        bool indirectWhenSet;   // takes the program's flag
    };
    // Types 1 and -1 both end in the Null class with format type -1, so type 1 is not kept as
    // asked. The types 0, 3, 64 and -2 give no object at all: 3 is not taken as a mix of 1 and 2.
    const Case cases[] = {
        {2, Kind::Acm, 2, false},   {4, Kind::Nct, 4, true},     {8, Kind::Nct, 8, false},
        {16, Kind::Wma, 16, true},  {32, Kind::Nct, 32, false},  {-1, Kind::Null, -1, false},
        {1, Kind::Null, -1, false}, {0, Kind::None, 0, false},   {3, Kind::None, 0, false},
        {64, Kind::None, 0, false}, {-2, Kind::None, 0, false},
    };
    for (bool flag : {false, true}) {
        // The flag must be set before the object is made, since the test expects a new object to
        // take the value in force at that time.
        AVAudio::SetWriteIndirect(flag);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " flag " << flag);
            const auto f = ChooseAudioClass(c.type);
            EXPECT_EQ(kindOf(f), c.kind);
            if (!f)
                continue;
            EXPECT_EQ(f->FormatType(), c.formatType);
            // The class alone does not decide this: types 4 and 8 are both CAudioNCT, yet with the
            // flag on, type 4 answers true and type 8 false.
            EXPECT_EQ(writeIndirectOf(f), flag && c.indirectWhenSet);
            if (c.kind == Kind::Null) {
                EXPECT_EQ(f->Description(), "No Audio");
            }
        }
    }
    // The flag is static and outlives the test, so it is put back for the tests that run later in
    // the same process.
    AVAudio::SetWriteIndirect(false);
    EXPECT_FALSE(AVAudio::WriteIndirect());
}

TEST(AVAudio, NewCodecObjectCarriesTheRequestedTypeWithInitialSettings)
{
    const auto mp3 = std::dynamic_pointer_cast<CAudioNCT>(ChooseAudioClass(aftMP3));
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->BitRate(), 0);
    EXPECT_EQ(mp3->SampleRate(), 44100);
    EXPECT_EQ(mp3->Channels(), 2);
}

TEST(AVAudio, TypeAndClassFromFileName)
{
    struct Case {
        const char* file;
        qint32 type;
        Kind kind;
    };
    // The extension is matched without regard to case, and the last one counts: "f.wav.part" is no
    // WAV. An unknown name gives type -1 but no object, whereas ChooseAudioClass(-1) gives a
    // CAudioNull.
    const Case cases[] = {
        {"/log/2026/120000a.wav", 2, Kind::Acm}, {"X.WAV", 2, Kind::Acm},  {"a.Mp3", 4, Kind::Nct},
        {"b.OGG", 8, Kind::Nct},                 {"c.WMA", 16, Kind::Wma}, {"d.mp2", 32, Kind::Nct},
        {"e.txt", -1, Kind::None},               {"noext", -1, Kind::None}, {"f.wav.part", -1, Kind::None},
        {"", -1, Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(GetAudioTypeFromFile(QString::fromLatin1(c.file)), c.type);
        const auto f = ChooseAudioClassForFile(QString::fromLatin1(c.file));
        EXPECT_EQ(kindOf(f), c.kind);
        if (f) {
            EXPECT_EQ(f->FormatType(), c.type);
        }
    }
}

TEST(AVAudio, FormatDescriptions)
{
    EXPECT_EQ(GetAVFormatDescription(static_cast<const IAudioFormat*>(nullptr), false), "Invalid Format");

    struct Case {
        qint32 rate;
        qint32 channels;
        qint32 tag;
        bool shortDesc;
        const char* text;
    };
    // The rate is cut to whole thousands, so 22050 reads 22KHz and 11025 reads 11KHz. For WAV the
    // short form equals the long one, and tag 2 gets no codec name in brackets.
    const Case wav[] = {
        {44100, 2, 1, false, "WAV (PCM) - 44KHz Stereo"}, {22050, 1, 17, false, "WAV (IMA) - 22KHz Mono"},
        {22050, 1, 17, true, "WAV (IMA) - 22KHz Mono"},   {11025, 1, 1, true, "WAV (PCM) - 11KHz Mono"},
        {48000, 2, 1, false, "WAV (PCM) - 48KHz Stereo"}, {44100, 2, 2, true, "WAV - 44KHz Stereo"},
    };
    for (const Case& c : wav) {
        CAudioACM a;
        a.SetFileFormat(c.rate, c.channels, c.tag);
        EXPECT_EQ(GetAVFormatDescription(&a, c.shortDesc), c.text);
    }

    CAudioNCT mp3;
    mp3.SetFileFormat(aftMP3, 44100, 128, 2, 0);
    EXPECT_EQ(GetAVFormatDescription(&mp3, false), "MP3 - 128kbps 44KHz Stereo");
    // The short form stops after the bit rate and keeps its trailing space.
    EXPECT_EQ(GetAVFormatDescription(&mp3, true), "MP3 - 128kbps ");
    CAudioNCT mp2;
    mp2.SetFileFormat(aftMP2, 22050, 64, 1, 0);
    EXPECT_EQ(GetAVFormatDescription(&mp2, false), "MP2 - 64kbps 22KHz Mono");

    CAudioNull none;
    EXPECT_EQ(GetAVFormatDescription(&none, true), " - 0kbps ");
    EXPECT_EQ(GetAVFormatDescription(&none, false), " - 0kbps 0KHz Mono");
}

TEST(AVAudio, FormatsOfDifferentClassesAreNeverTheSame)
{
    // A WAV and a WMA format of the same rate and channels still differ; copies of one are equal.
    CAudioWMA wma;
    struct Case {
        qint32 tag;
    };
    const Case cases[] = {{1}, {17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto wav = std::dynamic_pointer_cast<CAudioACM>(ChooseAudioClass(aftWAV));
        ASSERT_TRUE(wav);
        wav->SetFileFormat(wma.SampleRate(), wma.Channels(), c.tag);
        EXPECT_FALSE(wav->IsSameFormat(&wma));
        EXPECT_FALSE(wma.IsSameFormat(wav.get()));
        // CAudioACM can be copied as a format or as an audio file; the cast selects the format's
        // Copy.
        const auto copy = static_cast<IAudioFormat&>(*wav).Copy();
        EXPECT_TRUE(wav->IsSameFormat(copy));
        EXPECT_TRUE(copy->IsSameFormat(wav.get()));
    }
}
