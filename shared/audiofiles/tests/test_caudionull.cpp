// Tests of the "No Audio" format.
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionull.h"
#include "platform/profile/inifile.h"
#include "testsupport/testsandbox.h"

#include <gtest/gtest.h>

// Covers the format that stands for no audio: what saving it does to an ini section another format
// filled before, and the fixed answers it gives about type, size, rates, equality, copying and its
// CommonFormat. A CAudioACM serves as the real format, first to give the ini file a section to
// remove, later to be compared with and copied from.
TEST(CAudioNull, SavingRemovesTheWholeSection)
{
    const QString ini = testsupport::makeTempFolder() + "/Arvo.ini";
    CAudioACM wav;
    wav.SetFileFormat(22050, 1, 17);
    wav.SaveFormat(ini, "Format A Period 1");
    // The key in a second section shows that SaveFormat removes just the section it is given.
    platform::IniFile::writeString(ini, "Other", "Key", "1");
    ASSERT_TRUE(platform::IniFile::sectionNames(ini).contains("Format A Period 1"));

    CAudioNull none;
    none.SaveFormat(ini, "Format A Period 1");
    EXPECT_FALSE(platform::IniFile::sectionNames(ini).contains("Format A Period 1"));
    EXPECT_EQ(platform::IniFile::readString(ini, "Other", "Key", ""), "1");
    none.LoadFormat(ini, "Other");
}

TEST(CAudioNull, Values)
{
    CAudioNull none;
    EXPECT_EQ(none.FormatType(), -1);
    EXPECT_EQ(none.Description(), "No Audio");
    EXPECT_EQ(none.DataSize(3600), 0);
    EXPECT_EQ(none.SampleRate(), 0);
    EXPECT_EQ(none.Channels(), 0);
    EXPECT_EQ(none.GetBlockAlign(), 0);

    CAudioNull other;
    CAudioACM wav;
    EXPECT_TRUE(none.IsSameFormat(&other));
    EXPECT_FALSE(none.IsSameFormat(&wav));
    EXPECT_FALSE(wav.IsSameFormat(&none));
    EXPECT_FALSE(none.IsSameFormat(static_cast<const IAudioFormat*>(nullptr)));
    const auto copy = none.Copy();
    ASSERT_TRUE(std::dynamic_pointer_cast<CAudioNull>(copy));

    // The common form reports type 1, not the -1 of FormatType(), with all its numbers zero.
    const CommonFormat cf = none.CommonFormat();
    EXPECT_EQ(cf.FormatType(), 1);
    EXPECT_EQ(cf.BitRate(), 0);
    EXPECT_EQ(cf.BitsPerSample(), 0);
    EXPECT_EQ(cf.Channels(), 0);
    EXPECT_EQ(cf.SampleRate(), 0);
    EXPECT_EQ(cf.FormatTag(), 0);
    EXPECT_EQ(cf.ProfileNum(), 0);
    EXPECT_TRUE(cf.ProfileFile().isEmpty());
    none.setCommonFormat(wav.CommonFormat());
    EXPECT_EQ(none.FormatType(), -1);
}
