// The period length control's logic: days and hours, time modes, typing and the size text.
#include <gtest/gtest.h>

#include "capture/logsettings/core/loglengthmodel.h"
#include "platform/widgetry/generalutilities.h"

namespace {
// Sets a period length through setValue, editBoxes or ReadProperties and reads back the hours, the
// texts of the boxes and the disk size. hours() gives hours in every time mode, while Value()
// follows the mode. Watch plays the host: it answers the model's question for the bytes per hour
// through a reference argument and counts questions and changes, so it has to be connected before
// the first call that is to be counted. The last test checks the key filter in GeneralUtilities by
// itself.
struct Watch {
    int sizeAsks = 0;
    int changes = 0;
    double perHour = 1000;
    explicit Watch(LogLengthModel& m)
    {
        // The answer goes back through the reference, so the slot must run directly inside the
        // emit. Both lambdas hold this, so a Watch must not be copied or moved and has to live as
        // long as signals may come.
        QObject::connect(&m, &LogLengthModel::GetHourDiskSize, [this](double& bytes) { ++sizeAsks; bytes += perHour; });
        QObject::connect(&m, &LogLengthModel::Change, [this] { ++changes; });
    }
};
}

TEST(LogLengthModel, ShowsDaysAndHours)
{
    struct Case { float value; const char* days; const char* hours; };
    // 49 hours are 2 * 24 + 1, shown as 2 and 1. A fraction stays in the hours box: 1.5 is 0 days
    // and 1.5 hours.
    const Case cases[] = {{49, "2", "1"}, {24, "1", "0"}, {0, "0", "0"}, {1.5f, "0", "1.5"}, {23.5f, "1", "23.5"}};
    for (const Case& c : cases) {
        LogLengthModel m;
        m.setValue(c.value);
        EXPECT_EQ(m.daysText(), QString::fromLatin1(c.days)) << c.value;
        EXPECT_EQ(m.hoursText(), QString::fromLatin1(c.hours)) << c.value;
    }
}

TEST(LogLengthModel, TimeModeDaysStoresHours)
{
    LogLengthModel m;
    // In mode 1 Value counts days: 2 is kept as 48 hours, and 3 days typed into the boxes give 72.
    m.setTimeMode(1);
    m.setValue(2);
    EXPECT_FLOAT_EQ(m.hours(), 48);
    EXPECT_FLOAT_EQ(m.Value(), 2);
    m.editBoxes(QStringLiteral("3"), QStringLiteral("0"));
    EXPECT_FLOAT_EQ(m.Value(), 3);
    EXPECT_FLOAT_EQ(m.hours(), 72);
}

TEST(LogLengthModel, TypedTextIsReadFromItsLeadingNumberAndLimited)
{
    struct Case { const char* days; const char* hours; float expected; const char* hoursShown; };
    // Text without a leading number counts as 0, so "12abc" with an empty box is 12 * 24 = 288.
    // Hours stop at 23, negative days become 0 and fractions are rounded: 2.6 and 1.4 give 3 * 24
    // + 1 = 73.
    const Case cases[] = {
        {"0", "99", 23, "23"}, {"1", "07", 31, "7"}, {"-5", "3", 3, "3"}, {"12abc", "", 288, "0"},
        {"", "", 0, "0"}, {"999", "23", 999 * 24 + 23, "23"}, {"2.6", "1.4", 73, "1"},
    };
    for (const Case& c : cases) {
        LogLengthModel m;
        m.editBoxes(QString::fromLatin1(c.days), QString::fromLatin1(c.hours));
        EXPECT_FLOAT_EQ(m.hours(), c.expected) << c.days << "/" << c.hours;
        // The box shows the corrected value and not the typed one, so "07" becomes "7" and "99"
        // becomes "23".
        EXPECT_EQ(m.hoursText(), QString::fromLatin1(c.hoursShown)) << c.days << "/" << c.hours;
    }
}

TEST(LogLengthModel, AsksTheHostForTheHourSizeAtEveryRefresh)
{
    LogLengthModel m;
    Watch w(m);
    m.setValue(10);
    EXPECT_EQ(w.sizeAsks, 1);
    EXPECT_EQ(w.changes, 1);
    EXPECT_DOUBLE_EQ(m.DiskSize(), 10000);
    EXPECT_EQ(m.sizeText(), GeneralUtilities::FormatByteSize(10000, 5, 2));
    m.setValue(10);   // the same value: asked again, no change
    EXPECT_EQ(w.sizeAsks, 2);
    EXPECT_EQ(w.changes, 1);
    w.perHour = 2000;   // a new size alone is a change
    // The length is still 10 hours, but the answer of 2000 bytes an hour doubles the disk size,
    // and that counts as a change.
    m.RefreshDisplay();
    EXPECT_EQ(w.changes, 2);
}

TEST(LogLengthModel, SavedPropertiesKeepDefaultsOut)
{
    LogLengthModel m;
    m.InitProperties();
    EXPECT_TRUE(m.WriteProperties().isEmpty());
    LogLengthModel r;
    // Names are matched without regard to case. A QVariantMap sorts "Value" before "timemode", so
    // the order of reading is set by ReadProperties: the mode first, then 2.5 days as 60 hours.
    r.ReadProperties({{QStringLiteral("timemode"), 1}, {QStringLiteral("Value"), 2.5}, {QStringLiteral("Locked"), true},
                      {QStringLiteral("Orientation"), QStringLiteral("abc")}});
    EXPECT_FLOAT_EQ(r.hours(), 60);   // the value read in days, after the time mode read before it
    EXPECT_TRUE(r.Locked());
    // "abc" is not a number, so Orientation is 1, and as a default it is left out of the written
    // bag below.
    EXPECT_EQ(r.Orientation(), 1);
    const QVariantMap bag = r.WriteProperties();
    EXPECT_EQ(bag.value(QStringLiteral("TimeMode")).toInt(), 1);
    EXPECT_FLOAT_EQ(bag.value(QStringLiteral("Value")).toFloat(), 2.5f);
    EXPECT_FALSE(bag.contains(QStringLiteral("Orientation")));
}

TEST(LogLengthModel, NumericKeyFilter)
{
    // Besides the digits, the control codes for backspace, tab, enter and escape pass unchanged; a
    // refused key comes back as 0.
    for (int key : {int('0'), int('5'), int('9'), 8, 9, 13, 27})
        EXPECT_EQ(GeneralUtilities::FilterNumericKey(key, 1), key);
    for (int key : {int('a'), int('-'), int('.'), int(' '), 127})
        EXPECT_EQ(GeneralUtilities::FilterNumericKey(key, 1), 0);
    // With 0 as the second argument even backspace is held back.
    EXPECT_EQ(GeneralUtilities::FilterNumericKey(8, 0), 0);
}
