// Checks and stored values of the e-mail account, administrator, silence and DLS pages of the setup
// wizard, on real settings objects.
#include "capture/engine/cemailsettings.h"
#include "capture/wizard/core/wizardadminchecks.h"
#include "capture/wizard/core/wizarddlschecks.h"
#include "capture/wizard/core/wizardsilencechecks.h"
#include "capture/wizard/core/wizardtextchecks.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The expected texts are written out here instead of being taken from the checks, so any change in
// wording makes a test fail.
const QString kNotConfigured = QStringLiteral(
    "You have not configured your email server/account details.\nWithout these you will not receive any "
    "notification of capture problems!");
const QString kInvalid = QStringLiteral("The email address you specified is invalid!");
const QString kNoFrom =
    QStringLiteral("You have specified an email server but no From address! You must provide both or neither.");
const QString kNoServer =
    QStringLiteral("You have specified a From address but no email server! You must provide both or neither.");
const QString kPeriod = QStringLiteral("You must enter a number between 1 and 60");
const QString kServiceName = QStringLiteral("You must specify a Service Name for this log!");
const QString kPassThru = QStringLiteral(
    "You must specify a server address and service name to proceed with ZIR Pass through enabled");
const QString kLineBreak = QStringLiteral("This entry may not contain a line break!");

// Each case gets a fresh log, so a value stored by one case cannot make the next one pass.
std::unique_ptr<CLog> defaultLog()
{
    auto log = std::make_unique<CLog>();
    log->LoadDefaults(LogSettings::All);
    return log;
}

// For the account page, a is the server and b the From address. A notice and a refusal are
// separate things: a warning shows a box and still stores the values, so refused and stored are
// expected on their own. The icon and refused count only when there is a box.
struct NoticeCase {
    const char* name;
    QString a, b;
    bool forward;
    QString text;   // "" when no box
    int icon;
    bool refused;
    bool stored;
};

// Going forward, a malformed sender is reported before a server or sender given alone, so an entry
// with both faults shows the address text. Going back skips these checks and stores what was
// typed, except that a line break is refused in both directions. Blanks count as a server, since
// only an empty text is seen as not given.
TEST(WizardPeopleEmailAccount, ChecksInOrderAndARefusalStoresNothing)
{
    const NoticeCase cases[] = {
        {"both set", "mail.example.net", "logger@example.net", true, "", 0, false, true},
        {"both empty warns and goes on", "", "", true, kNotConfigured, WizardNotice::Exclamation, false, true},
        {"bad sender before a missing server", "", "not an address", true, kInvalid, WizardNotice::Exclamation, true,
         false},
        {"bad sender with a server", "mail", "x@", true, kInvalid, WizardNotice::Exclamation, true, false},
        {"server without sender", "mail", "", true, kNoFrom, WizardNotice::Exclamation, true, false},
        {"sender without server", "", "a@example.org", true, kNoServer, WizardNotice::Exclamation, true, false},
        {"blanks count as a server", "   ", "a@example.org", true, "", 0, false, true},
        {"back: server without sender is stored", "mail", "", false, "", 0, false, true},
        {"back: bad sender is stored", "", "junk", false, "", 0, false, true},
        {"line break in the server, forward", "mail\r\nRCPT", "a@example.org", true, kLineBreak,
         WizardNotice::Exclamation, true, false},
        {"line break in the sender, back", "mail", "a@example.org\n", false, kLineBreak, WizardNotice::Exclamation,
         true, false},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEmailSettings settings;
        // Old values that no case uses. They show whether a refusal left the settings alone, and
        // also that the case with both fields empty really overwrites them with empty texts.
        settings.Server = QStringLiteral("old.server");
        settings.FromAddress = QStringLiteral("old@example.org");
        const auto out = WizardAdminChecks::SaveEmailAccount(settings, c.a, c.b, c.forward);
        EXPECT_EQ(out.notice ? out.notice->text : QString(), c.text);
        if (out.notice) {
            EXPECT_EQ(out.notice->icon, c.icon);
            EXPECT_EQ(out.notice->refused, c.refused);
        }
        EXPECT_EQ(out.stored, c.stored);
        // Both fields are stored or neither is; a refusal because of one must not let the other
        // through.
        EXPECT_EQ(settings.Server, c.stored ? c.a : QStringLiteral("old.server"));
        EXPECT_EQ(settings.FromAddress, c.stored ? c.b : QStringLiteral("old@example.org"));
    }
}

// An account needs both a server and a sender, and a single blank is enough for each. Having no
// administrator is only a warning: the notice is not marked as refused, so the user can go on.
TEST(WizardPeopleEmailAccount, AdministratorPageConditionAndWarning)
{
    EXPECT_TRUE(WizardAdminChecks::HasEmailAccount(QStringLiteral(" "), QStringLiteral(" ")));
    EXPECT_FALSE(WizardAdminChecks::HasEmailAccount(QStringLiteral("mail"), QString()));
    EXPECT_FALSE(WizardAdminChecks::HasEmailAccount(QString(), QStringLiteral("a@example.org")));

    const auto none = WizardAdminChecks::CheckAdminList(0);
    // Ends the test when there is no notice, because the lines below read through it.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text, QStringLiteral("You have not set any system administrators! \nYou will not receive any "
                                         "notification of system errors!"));
    EXPECT_FALSE(none->refused);
    EXPECT_EQ(none->icon, WizardNotice::Exclamation);
    EXPECT_FALSE(WizardAdminChecks::CheckAdminList(1));
}

// One typed period, the locale it is read in, and the result in tenths of a second.
struct PeriodCase {
    const char* text;
    const char* locale;
    bool detect;
    bool refused;
    int tenths;   // stored when not refused
};

// With detection on, the whole text must be a number in the given locale, from a tenth up to 60.
// With detection off, nothing is refused: 12abc is read as far as it goes and stored as 120
// tenths, 5000 is held at 600, and -3 ends at 0.
TEST(WizardPeopleSilence, PeriodIsReadCheckedAndStoredThroughOneLocale)
{
    // 1.25 seconds are 12.5 tenths and are stored as 12. The comma and the point are not
    // interchangeable: 1,5 is 15 tenths in German but refused in the C locale, and 1.5 the other
    // way round.
    const PeriodCase cases[] = {
        {"0.5", "C", true, false, 5},
        {"1.25", "C", true, false, 12},
        {"2.3", "C", true, false, 23},
        {"60", "C", true, false, 600},
        {" 7 ", "C", true, false, 70},
        {"60.1", "C", true, true, 0},
        {"0", "C", true, true, 0},
        {"-1", "C", true, true, 0},
        {"x", "C", true, true, 0},
        {"", "C", true, true, 0},
        {"12abc", "C", true, true, 0},
        {"0.05", "C", true, true, 0},   // under a tenth would store no period at all
        {"inf", "C", true, true, 0},
        {"1,5", "de_DE", true, false, 15},
        {"1.5", "de_DE", true, true, 0},
        {"1,5", "C", true, true, 0},
        // Detection off: any text, no box; the log keeps its own limits.
        {"x", "C", false, false, 0},
        {"12abc", "C", false, false, 120},
        {"5000", "C", false, false, 600},
        {"99999999999", "C", false, false, 600},
        {"-3", "C", false, false, 0},
        {"2,5", "de_DE", false, false, 25},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.locale + (c.detect ? " on" : " off"));
        auto log = defaultLog();
        // Starts from the opposite of the input, so a stored switch can be told from one left
        // alone in either direction.
        log->setSilenceDetect(!c.detect);
        // The threshold 37 and the mode 2 differ from the defaults 5 and 0 that a refusal must
        // leave in place.
        WizardSilenceChecks::SilenceInput in{c.detect, 37, QString::fromUtf8(c.text), 2};
        const auto notice = WizardSilenceChecks::SaveSilence(*log, in, QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(bool(notice), c.refused);
        if (c.refused) {
            EXPECT_EQ(notice->text, kPeriod);
            EXPECT_EQ(notice->icon, WizardNotice::Exclamation);
            EXPECT_EQ(log->SilenceDetect(), !c.detect);   // nothing stored
            EXPECT_EQ(log->SDThreshold(), 5);
            EXPECT_EQ(log->SDPeriod(), 20);
            EXPECT_EQ(log->SDMode(), 0);
        } else {
            EXPECT_EQ(log->SilenceDetect(), c.detect);
            EXPECT_EQ(log->SDThreshold(), 37);
            EXPECT_EQ(log->SDPeriod(), c.tenths);
            EXPECT_EQ(log->SDMode(), 2);
        }
    }
}

// Stored values as the page shows them. PeriodText turns tenths into seconds and leaves out an
// empty decimal place: 20 is shown as 2 and 15 as 1.5.
TEST(WizardPeopleSilence, ShownValues)
{
    const QLocale c(QLocale::C);
    const QLocale de(QStringLiteral("de_DE"));
    EXPECT_EQ(WizardSilenceChecks::PeriodText(20, c), QStringLiteral("2"));
    EXPECT_EQ(WizardSilenceChecks::PeriodText(15, c), QStringLiteral("1.5"));
    EXPECT_EQ(WizardSilenceChecks::PeriodText(12, c), QStringLiteral("1.2"));
    EXPECT_EQ(WizardSilenceChecks::PeriodText(15, de), QStringLiteral("1,5"));
    EXPECT_EQ(WizardSilenceChecks::PeriodText(600, c), QStringLiteral("60"));
    EXPECT_EQ(WizardSilenceChecks::PeriodText(0, c), QStringLiteral("0"));
    // What is shown reads back as the same number.
    for (int tenths : {1, 5, 12, 15, 23, 599, 600})
        for (const QLocale& l : {c, de})
            EXPECT_EQ(WizardSilenceChecks::PeriodTenths(*WizardSilenceChecks::ParseNumber(
                          WizardSilenceChecks::PeriodText(tenths, l), l)),
                      tenths);

    // Stored values outside a control's range are moved to its nearest end: thresholds to 0 to
    // 100, modes to 0 to 2, which fits the three entries checked below.
    EXPECT_EQ(WizardSilenceChecks::SliderThreshold(150), 100);
    EXPECT_EQ(WizardSilenceChecks::SliderThreshold(-4), 0);
    EXPECT_EQ(WizardSilenceChecks::SliderThreshold(37), 37);
    EXPECT_EQ(WizardSilenceChecks::ModeIndex(7), 2);
    EXPECT_EQ(WizardSilenceChecks::ModeIndex(-1), 0);
    EXPECT_EQ(WizardSilenceChecks::ModeIndex(1), 1);
    EXPECT_EQ(WizardSilenceChecks::ThresholdText(37), QStringLiteral("37%"));
    EXPECT_EQ(WizardSilenceChecks::ModeEntries().size(), 3);
}

TEST(WizardPeopleSilence, AlarmDelayRoundsHalvesToEvenWithinTheLogsLimits)
{
    const struct {
        const char* text;
        const char* locale;
        int stored;
    } cases[] = {
        {"2.5", "C", 2}, {"3.5", "C", 4}, {"2.6", "C", 3}, {"120", "C", 120}, {"0", "C", 1}, {"-5", "C", 1},
        {"", "C", 1},    {"abc", "C", 1}, {"5000", "C", 3600}, {"1e10", "C", 3600}, {"45s", "C", 45},
        {"2,5", "de_DE", 2}, {"3,5", "de_DE", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.locale);
        auto log = defaultLog();
        WizardSilenceChecks::AlarmInput in;
        in.delayText = QString::fromLatin1(c.text);
        WizardSilenceChecks::SaveAlarm(*log, in, QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(log->SAHWLinePeriod(), c.stored);
    }
}

TEST(WizardPeopleSilence, AlarmBoxesAreStoredAsTheyStand)
{
    // The type is a sum of bits: 1 for the address box and 4 for the administrators box, so both
    // together give 5. The third case has the alarm off and still expects its other boxes to be
    // stored.
    const struct {
        bool alarm, hw, admins, address;
        qint32 type;
    } cases[] = {
        {false, false, false, false, 0}, {true, true, true, true, 5}, {false, true, true, false, 4},
        {true, false, false, true, 1},
    };
    for (const auto& c : cases) {
        auto log = defaultLog();
        WizardSilenceChecks::AlarmInput in{c.alarm, c.hw, QStringLiteral("30"), QString(), c.admins, c.address};
        WizardSilenceChecks::SaveAlarm(*log, in, QLocale::c());
        EXPECT_EQ(log->SilenceAlarm(), c.alarm);
        EXPECT_EQ(log->SAHWLine(), c.hw);
        EXPECT_EQ(log->SAEmailType(), c.type);
        EXPECT_EQ(log->SAEmailAddress, QString());   // an empty address with its bit set stays empty
        EXPECT_EQ(log->SAHWLinePeriod(), 30);
    }
}

// Used for both DLS pages. The logging page has no address, so its cases leave that field empty.
struct DlsCase {
    const char* name;
    bool enabled;
    QString address, service, password;
    QString text;   // "" when accepted
    int icon;
};

// A service name is needed only when logging is ticked, while line breaks are refused either way,
// in the password as well as the name. An empty password is accepted.
TEST(WizardPeopleDls, LoggingPageRefusalsAndStore)
{
    const DlsCase cases[] = {
        {"ticked with a name, empty password", true, {}, "Morning", "", "", 0},
        {"ticked without a name", true, {}, "", "secret", kServiceName, WizardNotice::Exclamation},
        {"blanks count as a name", true, {}, "  ", "", "", 0},
        {"unticked, empty name", false, {}, "", "", "", 0},
        {"line feed in the name", true, {}, "Morning\nPASS x", "", kLineBreak, WizardNotice::Exclamation},
        {"carriage return in the password", false, {}, "Morning", "pw\r", kLineBreak, WizardNotice::Exclamation},
    };
    for (const DlsCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = defaultLog();
        // A name no case enters, so a refusal that had already stored the new one would be
        // noticed.
        log->ZIRServiceName = QStringLiteral("before");
        const auto notice = WizardDlsChecks::SaveLogging(*log, {c.enabled, c.service, c.password});
        EXPECT_EQ(notice ? notice->text : QString(), c.text);
        if (notice) {
            EXPECT_EQ(notice->icon, c.icon);
            EXPECT_TRUE(notice->refused);
            EXPECT_FALSE(log->ZIREnabled());
            EXPECT_EQ(log->ZIRServiceName, QStringLiteral("before"));
            EXPECT_EQ(log->ZIRServicePassword(), QString());
        } else {
            EXPECT_EQ(log->ZIREnabled(), c.enabled);
            EXPECT_EQ(log->ZIRServiceName, c.service);
            EXPECT_EQ(log->ZIRServicePassword(), c.password);
        }
    }
}

// When ticked, the page needs an address and a service name; either one missing gives the same
// text with the Stop icon. Line breaks have their own text and the Exclamation icon, and are
// refused even when the box is not ticked. The address is not checked for form: a single blank
// passes.
TEST(WizardPeopleDls, PassThroughPageRefusalsAndStore)
{
    const DlsCase cases[] = {
        {"ticked, all given", true, "10.0.0.9", "TX", "pw", "", 0},
        {"ticked, no password", true, "tx.example", "TX", "", "", 0},
        {"ticked, name but no address", true, "", "TX", "", kPassThru, WizardNotice::Stop},
        {"ticked, address but no name", true, "10.0.0.9", "", "", kPassThru, WizardNotice::Stop},
        {"any non-empty address", true, " ", " ", "", "", 0},
        {"unticked, empty", false, "", "", "", "", 0},
        {"line break in the address", true, "10.0.0.9\r\n", "TX", "", kLineBreak, WizardNotice::Exclamation},
        {"line break in the password", false, "", "", "a\nb", kLineBreak, WizardNotice::Exclamation},
    };
    for (const DlsCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = defaultLog();
        const auto notice = WizardDlsChecks::SavePassThru(*log, {c.enabled, c.address, c.service, c.password});
        EXPECT_EQ(notice ? notice->text : QString(), c.text);
        if (notice) {
            EXPECT_EQ(notice->icon, c.icon);
            // After a refusal, all four values are still those of a fresh log, including the
            // fields that had no fault of their own.
            EXPECT_FALSE(log->ZIRPassThru);
            EXPECT_EQ(log->ZIRPassIPAddr(), QString());
            EXPECT_EQ(log->ZIRPassServiceName, QString());
            EXPECT_EQ(log->ZIRPassServicePassword, QString());
        } else {
            EXPECT_EQ(log->ZIRPassThru, c.enabled);
            EXPECT_EQ(log->ZIRPassIPAddr(), c.address);
            EXPECT_EQ(log->ZIRPassServiceName, c.service);
            EXPECT_EQ(log->ZIRPassServicePassword, c.password);
        }
    }
}

}  // namespace
