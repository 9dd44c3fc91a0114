// Round trips of the common format's text form, also through the command-line quote rewrite.
#include <gtest/gtest.h>

#include "platform/mediacore/commonformat.h"

namespace {

// Checks the text form of the audio format in both directions, along with the bit rate
// calculation. Each round-trip case builds a format here, writes it as text, and reads it back
// directly and after the quote changes of a command line; the results must equal the original.
// Further tests feed hand-written texts to the parser to fix what it tolerates and what it
// refuses, and a table pins the rounding and fallback rules of the bit rate.
CommonFormat makeFormat(qint32 type, qint32 rate, qint16 channels, qint32 kbps, qint32 bits, qint32 tag, qint32 profile,
                        const QString& file)
{
    CommonFormat f;
    f.setFormatType(type);
    f.setSampleRate(rate);
    f.setChannels(channels);
    f.setBitRate(kbps);
    f.setBitsPerSample(bits);
    f.setFormatTag(tag);
    f.setProfileNum(profile);
    f.setProfileFile(file);
    return f;
}

// What the conversion tool receives: the text in double quotes, every double quote made an apostrophe.
QString throughCommandLine(const QString& text)
{
    // The added quotes are turned into apostrophes as well, so the parser gets the whole text
    // wrapped in '...'.
    QString arg = QLatin1Char('"') + text + QLatin1Char('"');
    arg.replace(QLatin1Char('"'), QLatin1Char('\''));
    return arg;
}

// The name becomes part of the test's name, where GoogleTest takes only ASCII letters, digits and
// underscores.
struct RoundTripCase {
    const char* name;
    CommonFormat format;
};

class FormatTextRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(FormatTextRoundTrip, SurvivesTextAndCommandLine)
{
    const CommonFormat& f = GetParam().format;
    const QString text = f.FormatText();
    // These four characters could split or alter a command-line argument, so they must be missing
    // even when the path contains them.
    EXPECT_FALSE(text.contains(QLatin1Char('"')));
    EXPECT_FALSE(text.contains(QLatin1Char('\'')));
    EXPECT_FALSE(text.contains(QLatin1Char(' ')));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));

    const auto direct = CommonFormat::fromFormatText(text);
    ASSERT_TRUE(direct.has_value()) << text.toStdString();
    // The defaulted operator== compares every field, so a field lost in either direction shows up
    // here.
    EXPECT_EQ(*direct, f);
    EXPECT_EQ(direct->ProfileFile(), f.ProfileFile());

    QString rewritten = text;
    // After the checks above there is no double quote left to replace, so this rewrite must leave
    // the text as it is.
    rewritten.replace(QLatin1Char('"'), QLatin1Char('\''));
    const auto viaRewrite = CommonFormat::fromFormatText(rewritten);
    ASSERT_TRUE(viaRewrite.has_value());
    EXPECT_EQ(*viaRewrite, f);

    const auto viaCommandLine = CommonFormat::fromFormatText(throughCommandLine(text));
    ASSERT_TRUE(viaCommandLine.has_value());
    EXPECT_EQ(*viaCommandLine, f);
    // Writing the parsed object again must give identical text, so repeated passes do not escape
    // twice.
    EXPECT_EQ(viaCommandLine->FormatText(), text);
}

// The paths aim at the escaping: separators, both quote kinds, control characters, multi-byte
// letters, and a literal "%25", which must be written as %2525 to come back unchanged. Negative
// numbers and an empty path are covered too.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTextRoundTrip,
    ::testing::Values(
        RoundTripCase{"Wav", makeFormat(2, 44100, 2, 176, 16, 1, 0, QString())},
        RoundTripCase{"NoAudio", makeFormat(1, 0, 0, 0, 0, 0, 0, QString())},
        RoundTripCase{"Negative", makeFormat(-1, -5, -1, -7, 0, 0, -3, QString())},
        RoundTripCase{"WmaBlanks", makeFormat(16, 44100, 2, 64, 0, 0, 12, QStringLiteral("/opt/My Files/Arvo v4/bdav4.prx"))},
        RoundTripCase{"Apostrophe", makeFormat(16, 32000, 1, 32, 0, 0, 3, QStringLiteral("/home/o'brien/it's.prx"))},
        RoundTripCase{"SemicolonEquals", makeFormat(16, 48000, 2, 128, 0, 0, 1, QStringLiteral("/a;b=c/x;y.prx"))},
        RoundTripCase{"QuotesPercent", makeFormat(16, 48000, 2, 128, 0, 0, 1, QStringLiteral("/a\"b\"/100%25 %.prx"))},
        RoundTripCase{"NonAscii", makeFormat(16, 22050, 1, 20, 0, 0, 7, QStringLiteral("/srv/Müller Ñandú/日本語/ÄÖÜ.PRX"))},
        RoundTripCase{"ControlChars", makeFormat(16, 8000, 1, 8, 0, 0, 0, QStringLiteral("a\tb\nc\\d"))},
        RoundTripCase{"MixedCase", makeFormat(4, 44100, 2, 128, 16, 85, 0, QStringLiteral("/Mixed/CASE/File.Prx"))}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// Quotes are removed per value, and the blank after the first ';' is trimmed. BitRate is not in
// the text and so stays 0.
TEST(CommonFormatText, ParserAcceptsEitherQuoteAroundValues)
{
    const auto f = CommonFormat::fromFormatText(
        QStringLiteral("FormatType='16'; SampleRate=\"44100\";Channels=2;ProfileFile='/x/a%20b.prx'"));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->FormatType(), 16);
    EXPECT_EQ(f->SampleRate(), 44100);
    EXPECT_EQ(f->Channels(), 2);
    EXPECT_EQ(f->ProfileFile(), QStringLiteral("/x/a b.prx"));
    EXPECT_EQ(f->BitRate(), 0);
}

// "''" is empty once its quotes are gone, "garbage" has no '=', and "=2" has no key. Most other
// rows include a valid FormatType, so it is the second part that causes the refusal.
TEST(CommonFormatText, MalformedTextsAreRefused)
{
    const char* bad[] = {
        "",
        "''",
        "garbage",
        "SampleRate=44100",                     // no type
        "FormatType=abc",                       // not a number
        "FormatType=2;SampleRate=99999999999",  // out of range
        "FormatType=2;Channels=70000",
        "FormatType=2;ProfileFile=%4",          // cut escape
        "FormatType=2;ProfileFile=%G1",
        "=2",
    };
    for (const char* text : bad)
        EXPECT_FALSE(CommonFormat::fromFormatText(QString::fromUtf8(text)).has_value()) << text;
}

// "xyz" is no number, so this also shows that the value of an unknown key is not converted.
TEST(CommonFormatText, UnknownKeysAreIgnored)
{
    const auto f = CommonFormat::fromFormatText(QStringLiteral("FormatType=8;Future=xyz;BitRate=96"));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->FormatType(), 8);
    EXPECT_EQ(f->BitRate(), 96);
}

TEST(CommonFormatBitRate, Table)
{
    // A width of 0 counts as 16 bits, giving 1411 again. Tag 17 uses 4 bits although 16 is set:
    // 44100 x 2 x 4 / 1000 = 352.8, rounded to 353. 11025 x 8 / 1000 = 88.2 rounds down to 88, and
    // a zero rate or channel count gives 0.
    struct Case {
        qint32 rate;
        qint16 channels;
        qint32 bits;
        qint32 tag;
        qint32 kbps;
    } cases[] = {
        {44100, 2, 16, 1, 1411}, {44100, 2, 0, 1, 1411}, {22050, 1, 16, 1, 353}, {11025, 1, 8, 1, 88},
        {44100, 2, 16, 17, 353}, {0, 2, 16, 1, 0},       {48000, 0, 16, 1, 0},
    };
    for (const Case& c : cases) {
        CommonFormat f;
        f.setSampleRate(c.rate);
        f.setChannels(c.channels);
        f.setBitsPerSample(c.bits);
        f.setFormatTag(c.tag);
        EXPECT_EQ(f.CalculateBitRate(), c.kbps) << c.rate << " " << c.channels << " " << c.bits << " " << c.tag;
    }
}

}  // namespace
