// The review page's summary of a log and the sound cards a run offers.
#include "capture/wizard/core/wizardlogsummary.h"
#include "capture/wizard/core/wizardsoundcards.h"
#include "shared/logmodel/cstream.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/iaudioformat.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A log with its stream, set up so that the summary is short, plus helpers that build the expected
// text. A full expectation is head, then one outputBlock for each output, then a blank line, then
// the tail of the optional sections.
struct SummaryLog {
    CLog log;
    CStream stream;
    SummaryLog()
    {
        // The defaults go in first because they cover all settings groups; loaded later, they
        // would overwrite the values set below.
        log.LoadDefaults(LogSettings::All);
        log.setOutputFormatCount(1);
        log.setName(QStringLiteral("Morning Show"));
        // No logic lines, silence detection off and DLS off: the summary ends after the outputs.
        log.setSilenceDetect(false);
        log.setZIREnabled(false);
        stream.setLogNum(1);
        stream.setLogPath(QStringLiteral("/srv/Arvo/Logger1"));
        // One channel with mode 0 is what makes the capture line say Left.
        stream.setChannels(1);
        stream.setChannelMode(0);
    }
    QString summary(const QString& device = QStringLiteral("Line In (Card A)"))
    {
        return WizardLogSummary::PlainText(WizardLogSummary::BuildLogSummary(log, stream, device));
    }
    // Outputs count from 1, but AudioFormat counts from 0, hence n - 1, while OutputFormatName
    // takes n itself. Output 2 thus reads AudioFormat(1) and OutputFormatName(2). Periods 0, 1 and
    // 2 are Production, Standard and Archive. The descriptions come from the log, so the tests
    // check the layout and not the wording of the formats.
    QString outputBlock(int n)
    {
        const auto periods = log.AudioFormat(n - 1);
        return QStringLiteral("Output %1: ").arg(n) + log.OutputFormatName(n) + kCrLf + QStringLiteral("Production: ") +
               periods->Period(0)->Description() + kCrLf + QStringLiteral("Standard: ") +
               periods->Period(1)->Description() + kCrLf + QStringLiteral("Archive: ") +
               periods->Period(2)->Description() + kCrLf;
    }
    QString head(const QString& capture)
    {
        return QStringLiteral("Name: Morning Show\r\nLocation: /srv/Arvo/Logger1\r\n") + capture + kCrLf + kCrLf;
    }
};

// Compares the flags as a whole rather than testing a bit, so a piece that carried further flags
// would not be listed.
QStringList piecesWith(const QList<RichTextPiece>& pieces, int flags)
{
    QStringList out;
    for (const auto& p : pieces)
        if (p.flags == flags)
            out << p.text;
    return out;
}

}  // namespace

TEST(WizardLogSummary, MorningShowWithItsStyles)
{
    SummaryLog s;
    const auto pieces = WizardLogSummary::BuildLogSummary(s.log, s.stream, QStringLiteral("Line In (Card A)"));
    EXPECT_EQ(WizardLogSummary::PlainText(pieces),
              s.head(QStringLiteral("Capture Left from Line In (Card A)")) + s.outputBlock(1) + kCrLf);
    // The lists pin where the text is cut: "Capture " and "from " are bold pieces of their own, so
    // the side between them and the device name stay plain. The blanks after the labels belong to
    // the pieces.
    EXPECT_EQ(piecesWith(pieces, RichTextPiece::Bold),
              (QStringList{"Name: ", "Location: ", "Capture ", "from ", "Output 1: "}));
    EXPECT_EQ(piecesWith(pieces, RichTextPiece::Italic), (QStringList{"Production: ", "Standard: ", "Archive: "}));
}

// With one channel, the mode picks Left or Right. With two, the side is left out together with its
// blank, so the line reads "Capture from".
TEST(WizardLogSummary, ChannelsAndOutputs)
{
    const struct {
        qint16 channels;
        qint16 mode;
        const char* capture;
    } cases[] = {
        {1, 0, "Capture Left from Line In (Card A)"},
        {1, 1, "Capture Right from Line In (Card A)"},
        {2, 2, "Capture from Line In (Card A)"},
    };
    for (const auto& c : cases) {
        SummaryLog s;
        s.stream.setChannels(c.channels);
        s.stream.setChannelMode(c.mode);
        EXPECT_EQ(s.summary(), s.head(QString::fromLatin1(c.capture)) + s.outputBlock(1) + kCrLf);
    }
    SummaryLog two;
    two.log.setOutputFormatCount(2);
    // The output blocks follow each other directly; a single blank line comes after the last one.
    EXPECT_EQ(two.summary(), two.head(QStringLiteral("Capture Left from Line In (Card A)")) + two.outputBlock(1) +
                                 two.outputBlock(2) + kCrLf);
    // outputBlock reads the name from the log, so the summary and the expectation could be wrong
    // in the same way. The written-out name guards against that.
    EXPECT_TRUE(two.outputBlock(2).startsWith(QStringLiteral("Output 2: Format B\r\n")));
}

// The period is stored in tenths of a second: 20 is shown as 2 and 25 as 2.5. The alarm line needs
// silence detection as well, so the case with detection off and the alarm on shows neither. Alarm
// targets come in the order Hardware, Admin List, Email, and an alarm without targets keeps its
// label. A blank line closes the silence section only without an alarm line, and the DLS section
// only without a pass-through line.
TEST(WizardLogSummary, SectionsOfLinesSilenceAndDls)
{
    const struct {
        bool silence;
        int period;
        bool alarm;
        bool hwLine;
        int emailType;
        bool dls;
        bool pass;
        const char* tail;
    } cases[] = {
        {true, 20, false, false, 0, false, false, "Silence Detection: Threshold = 5%; Period = 2 seconds\r\n\r\n"},
        {true, 25, true, true, 4, false, false,
         "Silence Detection: Threshold = 5%; Period = 2.5 seconds\r\nSilence Alarm: Hardware, Admin List\r\n"},
        {true, 20, true, false, 8 | 2, false, false,
         "Silence Detection: Threshold = 5%; Period = 2 seconds\r\nSilence Alarm: Admin List, Email\r\n"},
        {true, 20, true, false, 0, false, false, "Silence Detection: Threshold = 5%; Period = 2 seconds\r\nSilence Alarm: \r\n"},
        {false, 20, true, true, 4, true, false, "ZIR DLS Logging: Morning\r\n\r\n"},
        {false, 20, false, false, 0, true, true, "ZIR DLS Logging: Morning\r\nPass through to: TX1 on 127.0.0.1\r\n"},
    };
    for (const auto& c : cases) {
        SummaryLog s;
        s.log.setSilenceDetect(c.silence);
        s.log.setSDThreshold(5);
        s.log.setSDPeriod(c.period);
        s.log.setSilenceAlarm(c.alarm);
        s.log.setSAHWLine(c.hwLine);
        s.log.setSAEmailType(c.emailType);
        s.log.setZIREnabled(c.dls);
        s.log.ZIRServiceName = QStringLiteral("Morning");
        // Both passwords share the word "secret", so the one search at the end of the loop shows
        // that neither gets into the text.
        s.log.setZIRServicePassword(QStringLiteral("secret-dls"));
        s.log.ZIRPassThru = c.pass;
        s.log.ZIRPassServiceName = QStringLiteral("TX1");
        s.log.ZIRPassServicePassword = QStringLiteral("secret-pass");
        s.log.setZIRPassIPAddr(QStringLiteral("127.0.0.1"));
        const QString text = s.summary();
        EXPECT_EQ(text, s.head(QStringLiteral("Capture Left from Line In (Card A)")) + s.outputBlock(1) + kCrLf +
                            QString::fromLatin1(c.tail))
            << c.tail;
        EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    }
    // " on " is bold between the pass-through service and its address.
    SummaryLog pass;
    pass.log.setZIREnabled(true);
    pass.log.ZIRPassThru = true;
    pass.log.ZIRPassServiceName = QStringLiteral("TX1");
    // Only the bold pieces matter here, so the device name can stay empty.
    const auto bold = piecesWith(WizardLogSummary::BuildLogSummary(pass.log, pass.stream, QString()), RichTextPiece::Bold);
    EXPECT_TRUE(bold.contains(QStringLiteral(" on ")));
    EXPECT_TRUE(bold.contains(QStringLiteral("Pass through to: ")));
}

TEST(WizardLogSummary, LoggedLinesInIndexOrder)
{
    SummaryLog s;
    // The lines are set out of order on purpose. Sorting by text would give 17, 299, 3; the
    // summary has to follow the numbers.
    for (int i : {299, 3, 17}) {
        s.log.HardwareLines(i)->setDescription(QStringLiteral("Line %1").arg(i));
        s.log.HardwareLines(i)->setIsLogged(true);
    }
    s.log.HardwareLines(4)->setDescription(QStringLiteral("Not logged"));
    EXPECT_TRUE(s.summary().endsWith(kCrLf + kCrLf + QStringLiteral("Hardware Lines: Line 3, Line 17, Line 299\r\n")));
}

TEST(WizardLogSummary, PeriodUsesTheLocalesDecimalSeparator)
{
    // A default-built QLocale is a copy of the current default, so it keeps the old one while
    // German is in force.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SummaryLog s;
    s.log.setSilenceDetect(true);
    s.log.setSDThreshold(5);
    s.log.setSDPeriod(25);
    const QString text = s.summary();
    // The default locale belongs to the whole process and is put back as soon as the text is
    // built, before anything is checked.
    QLocale::setDefault(saved);
    EXPECT_TRUE(text.contains(QStringLiteral("Period = 2,5 seconds"))) << text.toStdString();
}

TEST(WizardSoundCards, VirtualDevicesInDeviceOrder)
{
    // The declarations are separated by semicolons, and their order fixes the device numbers: the
    // tone becomes device 1 and the ramp device 2.
    platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440;in:ramp"));
    const auto cards = WizardSoundCards::List();
    // Further devices may follow the two declared ones, so only a minimum is asked for. The check
    // has to end the test on failure because at() below must not go past the end.
    ASSERT_GE(cards.size(), 2);
    EXPECT_EQ(cards.at(0).name, QStringLiteral("Virtual tone 440 Hz"));
    EXPECT_EQ(cards.at(0).devNum, 1);
    EXPECT_EQ(cards.at(1).name, QStringLiteral("Virtual sample counter"));
    EXPECT_EQ(cards.at(1).devNum, 2);
    EXPECT_EQ(WizardSoundCards::DefaultDevice(cards), 1);

    // While debugging, devices show their product and maker numbers instead.
    GeneralUtilities::SetDebugLevel(5);
    const auto debugging = WizardSoundCards::List();
    // The debug level is process-wide, so it goes back to 0 right after the list is read.
    GeneralUtilities::SetDebugLevel(0);
    EXPECT_EQ(debugging.at(0).name, QStringLiteral("PID = 0 : MID = 0"));
    // Later tests in the same process would otherwise still find the two virtual devices.
    platform::WaveDevices::useDefaultDeclarations();
}

TEST(WizardSoundCards, SelectionOfAStoredDevice)
{
    // The device numbers leave a gap, so list positions and device numbers differ. Code that mixed
    // them up would return 1 instead of 3 for the second card.
    const QList<WizardSoundCard> cards{{QStringLiteral("A"), 1}, {QStringLiteral("B"), 3}};
    const struct {
        int devNum;
        int index;
    } cases[] = {{1, 0}, {3, 1}, {2, 0}, {9, 0}, {-1, 0}};
    // SelectedIndex turns a stored device number into a list position: 3 gives 1. A number that no
    // card has, such as 2, 9 or -1, falls back to the first card. DeviceAt goes the other way.
    for (const auto& c : cases)
        EXPECT_EQ(WizardSoundCards::SelectedIndex(cards, c.devNum), c.index) << c.devNum;
    EXPECT_EQ(WizardSoundCards::DeviceAt(cards, 1), 3);
    // No device at all: nothing selected, -1 stored and given to new logs.
    const QList<WizardSoundCard> none;
    EXPECT_EQ(WizardSoundCards::SelectedIndex(none, 1), -1);
    EXPECT_EQ(WizardSoundCards::DeviceAt(none, -1), -1);
    EXPECT_EQ(WizardSoundCards::DefaultDevice(none), -1);
}
