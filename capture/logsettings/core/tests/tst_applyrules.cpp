// The checks at the head of Apply and the conversions of typed values.
#include <gtest/gtest.h>

#include "capture/logsettings/core/applyrules.h"

using namespace ApplyRules;

namespace {
// Values that pass every check. Each case edits a fresh copy, so a refusal comes from that edit
// alone.
LogSettingsValues valid()
{
    LogSettingsValues v;
    v.logName = QStringLiteral("Studio 1");
    v.periodLength = {24, 48, 672};
    return v;
}
}  // namespace

// Where a case breaks several rules, the expected text fixes their order: a production period of 0
// is reported before the missing service name and the email address. An address or a pass-through
// field counts only while its switch is on, but control characters are refused in the service name
// even with the service off. A service name of one blank passes, as only an empty one is refused.
TEST(ApplyRules, RefusalTable)
{
    const struct {
        const char* name;
        std::function<void(LogSettingsValues&)> edit;
        int tab;   // -1: passes
        const char* text;
    } cases[] = {
        {"production 0", [](auto& v) { v.periodLength[0] = 0; }, TabPeriods,
         "You can not specify a Production Period with a length of zero!"},
        {"production 0 wins over all", [](auto& v) { v.periodLength[0] = 0; v.zirEnable = true; v.emailAddressEnabled = true; },
         TabPeriods, "You can not specify a Production Period with a length of zero!"},
        {"production 0.5", [](auto& v) { v.periodLength[0] = 0.5; }, -1, ""},
        {"standard 0 is not tested", [](auto& v) { v.periodLength[1] = 0; }, -1, ""},
        {"address abc", [](auto& v) { v.emailAddressEnabled = true; v.emailAddress = QStringLiteral("abc"); }, TabSilence,
         "You must enter a valid email address to send silence reports to!"},
        {"address off", [](auto& v) { v.emailAddress = QStringLiteral("abc"); }, -1, ""},
        {"address good", [](auto& v) { v.emailAddressEnabled = true; v.emailAddress = QStringLiteral("a@b.example"); },
         -1, ""},
        {"DLS name empty", [](auto& v) { v.zirEnable = true; }, TabZir, "You must enter a ZIR service name!"},
        {"DLS name blank", [](auto& v) { v.zirEnable = true; v.serviceName = QStringLiteral(" "); }, -1, ""},
        {"DLS off", [](auto& v) { v.serviceName.clear(); }, -1, ""},
        {"pass-through address", [](auto& v) { v.zirEnable = true; v.serviceName = QStringLiteral("S"); v.passThru = true; v.bounceServiceName = QStringLiteral("B"); },
         TabZir, "You must enter a network address for the ZIR passthrough!"},
        {"pass-through name", [](auto& v) { v.zirEnable = true; v.serviceName = QStringLiteral("S"); v.passThru = true; v.ipAddr = QStringLiteral("10.0.0.1"); },
         TabZir, "You must enter a service name for the ZIR passthrough!"},
        {"pass-through off", [](auto& v) { v.zirEnable = true; v.serviceName = QStringLiteral("S"); }, -1, ""},
        {"name with CR", [](auto& v) { v.logName = QStringLiteral("A\rB"); }, TabGeneral,
         "The Log Name can not contain control characters!"},
        {"service with LF", [](auto& v) { v.serviceName = QStringLiteral("A\nB"); }, TabZir,
         "The ZIR Service Name can not contain control characters!"},
        {"tags with tab", [](auto& v) { v.serialRows.push_back({true, QStringLiteral("Desk"), QStringLiteral("a\tb")}); },
         TabSerial, "The Service ID Tags of \"Desk\" can not contain control characters!"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that no edit carries over to the next.
        auto v = valid();
        c.edit(v);
        const auto r = FirstRefusal(v);
        if (c.tab < 0) {
            EXPECT_FALSE(r.has_value()) << c.name << ": " << (r ? r->text.toStdString() : "");
        } else {
            // An assertion rather than an expectation, because the lines below dereference r; a
            // failure here ends the whole table.
            ASSERT_TRUE(r.has_value()) << c.name;
            EXPECT_EQ(r->tab, c.tab) << c.name;
            EXPECT_EQ(r->text, QLatin1String(c.text)) << c.name;
        }
    }
}

TEST(ApplyRules, ConversionTable)
{
    // The ends are running sums: 24, 24 + 48 = 72, 72 + 672 = 744.
    EXPECT_EQ(PeriodEnds({24, 48, 672}), (std::array<qint32, 3>{24, 72, 744}));
    // Halves go to the even number: 1.5 and 2.5 both become 2.
    EXPECT_EQ(PeriodEnds({1.5, 0, 0})[0], 2);
    EXPECT_EQ(PeriodEnds({2.5, 0, 0})[0], 2);
    // A negative length counts as 0 before the sum is made, so the later ends are 1 and 2 and are
    // not pulled down by the -3.
    EXPECT_EQ(PeriodEnds({-3, 1, 1}), (std::array<qint32, 3>{0, 1, 2}));
    // The number at the start of the text counts and what follows is dropped: "12h" is 12. Text
    // without a number and negative values give 0, halves go to the even number, and a value too
    // large stops at the greatest 32-bit number.
    const struct {
        const char* text;
        qint32 hours;
    } hours[] = {{"-5", 0}, {"abc", 0}, {"12h", 12}, {"", 0}, {"2.5", 2}, {"3.5", 4}, {"99999999999", 2147483647}};
    for (const auto& h : hours)
        EXPECT_EQ(HoursFromText(QLatin1String(h.text)), h.hours) << h.text;
    // Out of range values stop at the limits instead of wrapping, which would turn 70000 into
    // 4464. Unlike the hours, negative values are kept.
    EXPECT_EQ(Int16FromText(QStringLiteral("70000")), 32767);
    EXPECT_EQ(Int16FromText(QStringLiteral("-70000")), -32768);
    EXPECT_EQ(Int16FromText(QStringLiteral("3600")), 3600);
}

// The typed seconds become tenths, at most 600. "75" would be 750, so it is cut to 600 and the
// message is given. "60.04" gives 600 without a message, since its excess is lost in the rounding
// to tenths; "0.05" is rounded away to 0.
TEST(ApplyRules, SilencePeriodTable)
{
    const QString limit = QStringLiteral(
        "The Silent period before logging begins can not be greater than 60\r\nSetting it to 60 now");
    const struct {
        const char* text;
        qint16 tenths;
        bool message;
    } cases[] = {{"2.5", 25, false}, {"60", 600, false}, {"75", 600, true}, {"-4", 0, false},
                 {"abc", 0, false},  {"99999", 600, true}, {"0.05", 0, false}, {"60.04", 600, false}};
    for (const auto& c : cases) {
        const auto p = SilencePeriodFromText(QLatin1String(c.text));
        EXPECT_EQ(p.tenths, c.tenths) << c.text;
        // A value within the limit, or one raised to 0, must leave the message empty.
        EXPECT_EQ(p.message, c.message ? limit : QString()) << c.text;
    }
}

// Ticked lines are numbered 1, 2 and so on by their place in the list, whatever their first value
// is: the line with 5 gets 2, as the second ticked one. Unticked lines get 0 and use up no number.
TEST(ApplyRules, TickedLinesAreNumberedInListOrder)
{
    const std::vector<LogSettingsValues::Line> lines = {{0, true}, {1, false}, {5, true}, {111, false}};
    EXPECT_EQ(LineSequences(lines), (std::vector<qint16>{1, 0, 2, 0}));
    // The first flag adds 4 and the second adds 1, so both together give 5.
    EXPECT_EQ(EmailType(true, true), 5);
    EXPECT_EQ(EmailType(false, true), 1);
    EXPECT_EQ(EmailType(true, false), 4);
}
