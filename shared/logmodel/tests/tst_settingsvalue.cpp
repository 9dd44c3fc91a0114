// Lenient reading of stored numbers and flags.
#include "shared/logmodel/settingsvalue.h"

#include "platform/errors/raisederror.h"

#include <gtest/gtest.h>

namespace {

// Runs stored text through the lenient readers, the 16-bit range check and the strict reader. One
// table row feeds three lenient readers: leading is the number at the start of the text, whole is
// that number rounded to qint32, and flag holds only when leading is exactly 1. So "1.4" has whole
// 1 but flag false.
struct NumberCase {
    const char* text;
    double leading;
    qint32 whole;
    bool flag;
};

// Ties round to even, so 2.5 gives 2 but 15.5 gives 16. Text without a leading number reads as 0
// instead of raising.
const NumberCase kNumbers[] = {
    {"42", 42, 42, false},
    {"  7 ", 7, 7, false},
    {"abc", 0, 0, false},
    {"", 0, 0, false},
    {"1", 1, 1, true},
    {"1.4", 1.4, 1, false},            // a flag needs exactly 1
    {"1.0", 1, 1, true},
    {"01", 1, 1, true},
    {"1abc", 1, 1, true},
    {"2", 2, 2, false},
    {"-1", -1, -1, false},
    {"+5", 5, 5, false},
    {"0.5", 0.5, 0, false},            // halves go to the even neighbour
    {"1.5", 1.5, 2, false},
    {"2.5", 2.5, 2, false},
    {"-2.5", -2.5, -2, false},
    {"15.5", 15.5, 16, false},
    {"2.6", 2.6, 3, false},
    {"1e3", 1000, 1000, false},
    {"1.5E1x", 15, 15, false},
    {"12 34", 12, 12, false},
    {".5", 0.5, 0, false},
    {"-", 0, 0, false},
    {"1e", 1, 1, true},                // an exponent without digits is not part of the number
};

TEST(SettingsValue, LeadingNumberWholeNumberAndFlag)
{
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_DOUBLE_EQ(SettingsValue::leadingNumber(text), c.leading);
        EXPECT_EQ(SettingsValue::toInt32(text), c.whole);
        EXPECT_EQ(SettingsValue::isFlag(text), c.flag);
    }
}

TEST(SettingsValue, OverflowRaisesError6)
{
    // 1e10 exceeds even 32 bits, so the range must be checked before narrowing.
    for (const char* text : {"40000", "-40000", "1e10"}) {
        SCOPED_TRACE(text);
        try {
            SettingsValue::toInt16(QString::fromLatin1(text));
            // FAIL returns from the test, so later texts are not tried.
            FAIL() << "no error";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, 6);
        }
    }
    EXPECT_EQ(SettingsValue::toInt16(QStringLiteral("32767")), 32767);
    EXPECT_THROW(SettingsValue::toInt32(QStringLiteral("3000000000")), RaisedError);
    // 1e400 is beyond the range of a double, yet must still surface as RaisedError.
    EXPECT_THROW(SettingsValue::toInt32(QStringLiteral("1e400")), RaisedError);
}

TEST(SettingsValue, StrictWholeNumberText)
{
    EXPECT_EQ(SettingsValue::strictInt32(QStringLiteral(" 1008 ")), 1008);
    EXPECT_EQ(SettingsValue::strictInt32(QStringLiteral("2.5")), 2);
    // Unlike toInt32, which reads "abc" and "" as 0, strictInt32 rejects them, as well as trailing
    // text and inner spaces.
    for (const char* text : {"abc", "", "12abc", "1 2"}) {
        SCOPED_TRACE(text);
        try {
            SettingsValue::strictInt32(QString::fromLatin1(text));
            FAIL() << "no error";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, 13);
        }
    }
}

}  // namespace
