// The audio format chooser's logic: lists, presets, results and the formats the encoders refuse.
#include <gtest/gtest.h>

#include <QFile>

#include "capture/logsettings/core/encodersupport.h"
#include "capture/logsettings/core/formatchoosermodel.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codeckit/wmaprofilefile.h"
#include "testsupport/testsandbox.h"

namespace {
// Drives FormatChooserModel without a dialog: a model is loaded with its flags and a profile file,
// a type or preset is chosen, and the lists, the page and the built format are checked. loaded
// prepares the model, texts reduces a list to its captions and expectFormat compares the fields of
// a result. Types are mostly picked by value through indexOfValue, because their positions shift
// when MP3 or WMA is not allowed. The last test asks EncoderSupport directly and then through the
// model, whose answer follows the current selections.
QStringList texts(const FormatChooserModel::List& list)
{
    QStringList out;
    for (const auto& item : list.items)
        out << item.text;
    return out;
}

std::unique_ptr<FormatChooserModel> loaded(bool mp3 = true, bool wma = true, const QString& profiles = SHIPPED_PROFILES)
{
    // The flags and the profile path are set before load, which fills the lists from them;
    // changing them afterwards would not show in the lists already built.
    auto m = std::make_unique<FormatChooserModel>();
    m->AllowMP3 = mp3;
    m->AllowWMA = wma;
    m->profileFile = profiles;
    m->load();
    return m;
}

// bits is compared with BitRate, which is 0 for WAV and the kbps figure for MP2 and MP3. A null
// format ends the helper at the ASSERT, before it is dereferenced.
void expectFormat(const std::shared_ptr<IAudioFormat>& f, int type, int rate, int bits, int channels, int tag)
{
    ASSERT_TRUE(f);
    EXPECT_EQ(f->FormatType(), type);
    const CommonFormat c = f->CommonFormat();
    EXPECT_EQ(c.SampleRate(), rate);
    EXPECT_EQ(c.BitRate(), bits);
    EXPECT_EQ(c.Channels(), channels);
    EXPECT_EQ(c.FormatTag(), tag);
}
}

TEST(FormatChooser, TypeListFollowsTheFlags)
{
    EXPECT_EQ(texts(loaded(false, false)->types),
              (QStringList{"None", "Windows WAV (WAV)", "MPEG Layer 2 (MP2)"}));
    EXPECT_EQ(texts(loaded(true, true)->types),
              (QStringList{"None", "Windows WAV (WAV)", "Windows Media Audio (WMA)", "MPEG Layer 2 (MP2)",
                           "MPEG Layer 3 (MP3)"}));
    auto m = loaded(false, false);
    // This is a position, not a type value: without WMA and MP3 the list is None, WAV, MP2, so
    // position 2 is MP2.
    m->selectType(2);
    EXPECT_EQ(m->page(), FormatChooserModel::PageMp2);
    EXPECT_EQ(m->tabCaption(), QStringLiteral("MPEG Layer 2 (MP2)"));
}

TEST(FormatChooser, ListsAndTheirFirstSelections)
{
    auto m = loaded();
    EXPECT_EQ(texts(m->wavRates),
              (QStringList{"8,000Hz", "11,025Hz", "22,050Hz", "33,075Hz", "44,100Hz", "48,000Hz", "96,000Hz"}));
    // The captions carry thousands separators and a unit, while value() gives the plain number of
    // the selected entry.
    EXPECT_EQ(m->wavRates.value(), 44100);
    EXPECT_EQ(m->mp3BitRates.items.size(), 18);
    EXPECT_EQ(m->mp3BitRates.items.last().text, QStringLiteral("350 kbps"));
    EXPECT_EQ(m->mp2BitRates.value(), 128);
    EXPECT_EQ(texts(m->acmFormats), (QStringList{"PCM (No Compression)", "IMA ADPCM (4:1 Compressed)"}));
    EXPECT_EQ(m->acmFormats.value(), 17);
    EXPECT_EQ(m->page(), FormatChooserModel::PageNone);
}

TEST(FormatChooser, UntouchedPagesGiveTheirDefaults)
{
    auto m = loaded();
    // The type None gives a CAudioNull object; a null pointer is kept for selections from which no
    // format can be built.
    EXPECT_TRUE(std::dynamic_pointer_cast<CAudioNull>(m->Format()));
    m->selectType(m->types.indexOfValue(2));
    // An untouched WAV page gives tag 17, the value the acmFormats list has selected after
    // loading.
    expectFormat(m->Format(), 2, 44100, 0, 2, 17);
    m->selectType(m->types.indexOfValue(4));
    expectFormat(m->Format(), 4, 44100, 128, 2, 0);
    // Every call here builds a new object, so equality has to be asked through IsSameFormat and
    // not by comparing pointers.
    const auto a = m->Format(), b = m->Format();
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->IsSameFormat(b.get()));
}

TEST(FormatChooser, PresetSelectsByValue)
{
    auto mp2 = std::make_shared<CAudioNCT>();
    // The arguments are type, rate, kbps, channels and tag. One channel must come back as
    // mp2Stereo being false.
    mp2->SetFileFormat(aftMP2, 22050, 64, 1, 0);
    auto m = loaded();
    m->SetInitialFormat(mp2.get());
    EXPECT_EQ(m->tabCaption(), QStringLiteral("MPEG Layer 2 (MP2)"));
    EXPECT_EQ(m->page(), FormatChooserModel::PageMp2);
    EXPECT_EQ(m->mp2Rates.items.at(m->mp2Rates.selected).text, QStringLiteral("22,050Hz"));
    EXPECT_EQ(m->mp2BitRates.value(), 64);
    EXPECT_FALSE(m->mp2Stereo);
    expectFormat(m->Format(), 32, 22050, 64, 1, 0);

    // A rate no entry carries leaves that list without a selection: OK is disabled, no format is built.
    auto odd = std::make_shared<CAudioNCT>();
    // 32000 Hz is missing from wavRates, so nothing matches and that list loses its selection.
    odd->SetFileFormat(aftWAV, 32000, 0, 2, 1);
    auto w = loaded();
    w->SetInitialFormat(odd.get());
    EXPECT_FALSE(w->okEnabled());
    EXPECT_EQ(w->Format(), nullptr);
    // The page stays on WAV, where the preset before it put it.
    w->SetInitialFormat(nullptr);   // nothing happens
    EXPECT_EQ(w->page(), FormatChooserModel::PageWav);
}

TEST(FormatChooser, WmaProfilesAreTidiedAndKeepTheirNumbers)
{
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/profiles.prx");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The columns are number, sample rate, channels, bits per second and name. The names mix upper
    // and lower case on purpose, and profile 2 is a video profile.
    f.write("1, 22050, 1, 32000, Audio for SPEECH radio\n"
            "2, 44100, 2, 128000, Video and audio 128\n"
            "3, 44100, 2, 96000, audio for music AT 96\n"
            "4, 44100, 2, 160000, CD quality\n"
            "5, 32000, 1, 48000, Low Mono\n");
    // Closing writes out QFile's buffer, so the model reads the complete file.
    f.close();
    auto m = loaded(true, true, file);
    // Each word gets a capital and the video profile is left out. The leading "Audio for" is
    // dropped from the first name, but "audio for" in lower case stays in the third.
    EXPECT_EQ(texts(m->wmaProfiles), (QStringList{"Speech Radio", "Audio For Music At 96", "Cd Quality", "Low Mono"}));
    // The second entry carries 3, its number in the file and not its position, because profile 2
    // was skipped.
    EXPECT_EQ(m->wmaProfiles.items.at(1).value, 3);
    // Profiles 3 and 4 are both 44100 Hz stereo and the later one wins; 5 is mono at another rate.
    EXPECT_EQ(m->wmaProfiles.value(), 4);   // the last 44100 Hz stereo profile
    EXPECT_EQ(m->wmaDescription(), QStringLiteral("44,100 Hz, stereo, 160 kbps"));

    CAudioWMA video;
    // The preset still turns the page to WMA, so Format returns the profile that was selected on
    // loading, number 4.
    video.setProfileNum(2);   // skipped from the list: the load selection stays
    m->SetInitialFormat(&video);
    EXPECT_EQ(m->wmaProfiles.value(), 4);
    EXPECT_EQ(m->page(), FormatChooserModel::PageWma);
    auto chosen = std::dynamic_pointer_cast<CAudioWMA>(m->Format());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->ProfileNum(), 4);
}

TEST(FormatChooser, ShippedProfilesPreselectTheLastCdQualityOne)
{
    auto m = loaded();
    codeckit::WmaProfileFile file;
    file.load(QStringLiteral(SHIPPED_PROFILES));
    // The expected choice is worked out again from the profile file with the same rule. The loop
    // has no break, so the last match stays.
    int last = -1;
    for (const codeckit::WmaProfile& p : file.profiles()) {
        if (p.sampleRate == 44100 && p.channels == 2 && !p.name.toLower().contains(QStringLiteral("video")))
            last = p.number;
    }
    // Fixes the number as well, so a changed profile file is noticed even when the model and the
    // loop above still agree.
    EXPECT_EQ(last, 23);
    EXPECT_EQ(m->wmaProfiles.value(), last);
}

TEST(FormatChooser, MissingProfileFileLeavesTheListEmptyAndOkDisabledForWma)
{
    // A missing file is no error while loading. It matters once WMA is chosen, because the empty
    // profile list then leaves nothing to build a format from.
    auto m = loaded(true, true, QStringLiteral("/nonexistent/none.prx"));
    EXPECT_TRUE(m->wmaProfiles.items.isEmpty());
    m->selectType(m->types.indexOfValue(16));
    EXPECT_FALSE(m->okEnabled());
    EXPECT_EQ(m->Format(), nullptr);
}

TEST(FormatChooser, EncodersRefuseWhatTheyCannotWrite)
{
    struct Case { int type; int rate; int kbps; int channels; bool refused; };
    // The lists offer combinations the encoders do not take: 350 kbps is in the MP3 list, yet it
    // is refused. The limits depend on the rate as well, so 320 kbps is refused at 22050 Hz. WAV
    // has no bit rate and passes 0.
    const Case cases[] = {
        {4, 44100, 128, 2, false}, {4, 22050, 64, 1, false}, {4, 8000, 16, 1, false},
        {4, 33075, 128, 2, true}, {4, 96000, 128, 2, true}, {4, 44100, 350, 2, true}, {4, 22050, 320, 2, true},
        {32, 48000, 384, 2, false},
        {32, 44100, 192, 2, false}, {32, 22050, 64, 1, false}, {32, 8000, 32, 1, true}, {32, 11025, 32, 1, true},
        {32, 44100, 40, 2, true}, {32, 96000, 128, 2, true}, {2, 33075, 0, 2, false},
    };
    for (const Case& c : cases) {
        const QString why = EncoderSupport::refusal(c.type, c.rate, c.kbps, c.channels);
        EXPECT_EQ(!why.isEmpty(), c.refused) << c.type << " " << c.rate << " " << c.kbps << ": " << why.toStdString();
    }
    auto m = loaded();
    m->selectType(m->types.indexOfValue(4));
    // The bit rate stays at its default of 128, so the rate alone decides: 96000 Hz is refused and
    // 48000 Hz is accepted.
    m->mp3Rates.selected = m->mp3Rates.indexOfValue(96000);
    EXPECT_FALSE(m->refusal().isEmpty());
    m->mp3Rates.selected = m->mp3Rates.indexOfValue(48000);
    EXPECT_TRUE(m->refusal().isEmpty());
}
