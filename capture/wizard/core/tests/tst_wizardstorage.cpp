// Storage periods and output formats of a wizard log: what the pages show, store and refuse, and
// the output pages that follow "Setup additional Outputs".
#include "capture/logsettings/core/tests/plannertestlogs.h"
#include "capture/wizard/core/wizardflow.h"
#include "capture/wizard/core/wizardformats.h"
#include "capture/wizard/core/wizardperiods.h"
#include "shared/logmodel/logsettingsgroups.h"

#include <gtest/gtest.h>

namespace {

using WizardPeriods::Lengths;

// A log whose outputs keep the given bytes a second per period (0: "No Audio", -1: no format object).
std::unique_ptr<CLog> outputsLog(const std::vector<std::array<int, 3>>& outputs)
{
    // Every call builds a fresh log numbered 1, so hours stored by one case cannot leak into the
    // next.
    auto log = std::make_unique<CLog>();
    log->setlogNum(1);
    log->setOutputFormatCount(qint32(outputs.size()));
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Each output owns its own period set. A shared set would let the rates of the last output
        // overwrite those of the ones before it.
        auto periods = std::make_shared<ClogPeriods>();
        for (int p = 0; p < 3; ++p) {
            const int rate = outputs[i][size_t(p)];
            // A rate above 0 becomes a PCM format, 0 a CAudioNull and a negative rate a null
            // pointer. The null format is wrapped as a base pointer because the branches of the
            // conditional need one common type.
            periods->setPeriod(p, rate > 0    ? pcmFormat(rate)
                                  : rate == 0 ? std::shared_ptr<IAudioFormat>(std::make_shared<CAudioNull>())
                                              : nullptr);
        }
        log->setAudioFormat(int(i), periods);
    }
    return log;
}

// The log keeps running totals while the pages work with the length of each period. For {48, 288,
// 672} the stored hours are 48, 48 + 288 = 336 and 336 + 672 = 1008.
TEST(WizardStoragePeriods, LengthsAreStoredAsCumulativeHours)
{
    struct Case {
        Lengths lengths;
        std::array<qint32, 3> stored;
    };
    // The row {2.5, 0.5, 0} proves that each sum starts from the rounded count before it: 2.5 is
    // stored as 2, then 2 + 0.5 = 2.5 is stored as 2 again. Summing the unrounded lengths would
    // give 3 for the second period.
    const Case cases[] = {
        {{48, 288, 672}, {48, 336, 1008}},
        {{48, 0, 0}, {48, 48, 48}},          // unused periods collapse onto the one before
        {{0.5, 1.5, 2.5}, {0, 2, 4}},        // halves go to the even hour, each on the stored count
        {{2.5, 0.5, 0}, {2, 2, 2}},
        {{23999, 23999, 23999}, {23999, 47998, 71997}},
        {{-5, 3, 0}, {0, 3, 3}},             // a negative count is stored as 0 and built on as 0
    };
    for (const Case& c : cases) {
        auto log = outputsLog({{16000, 8000, 4000}});
        const qint32 total = WizardPeriods::StoreLengths(*log, c.lengths);
        EXPECT_EQ((std::array<qint32, 3>{log->StandardHours(), log->ArchiveHours(), log->DeleteHours()}), c.stored)
            << c.lengths[0] << " " << c.lengths[1] << " " << c.lengths[2];
        // The returned total is the last cumulative count, which is also what the log holds as its
        // delete hours.
        EXPECT_EQ(total, c.stored[2]);
        // HoursOfLengths gives the same three counts without a log, so the two ways must round
        // alike.
        EXPECT_EQ(WizardPeriods::HoursOfLengths(c.lengths), c.stored);
    }
}

// Hiding a period changes only what is shown. All three lengths are stored for every case, and a
// period in which no output has audio is then shown as 0.
TEST(WizardStoragePeriods, ShownLengthsHideWhatNoOutputUses)
{
    struct Case {
        std::vector<std::array<int, 3>> outputs;
        std::array<bool, 3> used;
        Lengths shown;
    };
    // In the row with -1 the hidden middle period still counts in the stored hours: the third
    // length is 1008 - 336 = 672. Measured from the last visible period it would be 1008 - 48 =
    // 960.
    const Case cases[] = {
        {{{16000, 8000, 4000}}, {true, true, true}, {48, 288, 672}},
        {{{16000, 0, 0}}, {true, false, false}, {48, 0, 0}},
        // A period counts when any output keeps audio in it.
        {{{16000, 0, 0}, {0, 8000, 0}}, {true, true, false}, {48, 288, 0}},
        // An output without a format object for a period keeps nothing there.
        {{{16000, -1, 4000}}, {true, false, true}, {48, 0, 672}},
        {{{0, 0, 0}, {0, 0, 0}}, {false, false, false}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto log = outputsLog(c.outputs);
        WizardPeriods::StoreLengths(*log, {48, 288, 672});
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(WizardPeriods::PeriodUsed(*log, p), c.used[size_t(p)]) << p;
        EXPECT_EQ(WizardPeriods::ShownLengths(*log), c.shown);
    }
}

// The rates of all outputs in a period are added and multiplied by 3600 seconds. Period 0 has
// 16000 + 4000 = 20000 bytes a second, which makes 72,000,000 bytes an hour.
TEST(WizardStoragePeriods, DiskRatesAddEveryOutputOfThePeriod)
{
    auto log = outputsLog({{16000, 8000, 0}, {4000, 0, 0}});
    EXPECT_DOUBLE_EQ(WizardPeriods::HourDiskSize(*log, 0), 20000.0 * 3600);
    EXPECT_DOUBLE_EQ(WizardPeriods::HourDiskSize(*log, 1), 8000.0 * 3600);
    EXPECT_DOUBLE_EQ(WizardPeriods::HourDiskSize(*log, 2), 0.0);

    // The total shows the sum of the periods' disk space: sizes of the periods above 0, over the total.
    EXPECT_DOUBLE_EQ(WizardPeriods::TotalHourDiskSize(10, {4, 6, 0}, {400, 300, 999}), 70.0);
    // A total of zero or less gives 0 instead of a division by it, even when a period has a length
    // and a size, as in the next line.
    EXPECT_DOUBLE_EQ(WizardPeriods::TotalHourDiskSize(0, {0, 0, 0}, {400, 300, 999}), 0.0);
    EXPECT_DOUBLE_EQ(WizardPeriods::TotalHourDiskSize(-1, {4, 0, 0}, {400, 0, 0}), 0.0);
    // Only periods flagged as used are added: 48 + 672 = 720, without the 288 of the middle one.
    EXPECT_DOUBLE_EQ(WizardPeriods::TotalLength({48, 288, 672}, {true, false, true}), 720.0);
    // The way back from stored hours takes differences: 48, 336 - 48 = 288 and 1008 - 336 = 672.
    EXPECT_EQ(WizardPeriods::LengthsOfHours(48, 336, 1008), (Lengths{48, 288, 672}));
}

// The check looks at the cumulative delete hours alone. Because the counts build on each other, 0
// there means that no period has any length.
TEST(WizardStoragePeriods, AnEmptyTotalIsRefusedForwardOnly)
{
    struct Case {
        qint32 deleteHours;
        bool forward;
        bool refused;
    };
    // One hour is enough to go forward, and going back passes even with a total of 0.
    for (const Case& c : {Case{0, true, true}, Case{0, false, false}, Case{1, true, false}, Case{1008, false, false}}) {
        const auto refusal = WizardPeriods::LeaveCheck(c.deleteHours, c.forward);
        ASSERT_EQ(refusal.has_value(), c.refused) << c.deleteHours << " " << c.forward;
        if (refusal) {
            EXPECT_EQ(refusal->text, QStringLiteral("The total logging period must be greater than zero!"));
            EXPECT_EQ(refusal->icon, StorageRefusal::Stop);
        }
    }
}

// A missing format object and a CAudioNull are treated alike as no audio. The text shown depends
// on the format handed in: a null format gives "Not Configured", a real one "Delete Audio".
TEST(WizardStorageFormats, NoAudioTextsAndTheDescription)
{
    const auto wav = pcmFormat(16000);
    const CAudioNull none;
    EXPECT_TRUE(WizardFormats::IsNoAudio(nullptr));
    EXPECT_TRUE(WizardFormats::IsNoAudio(&none));
    EXPECT_FALSE(WizardFormats::IsNoAudio(wav.get()));
    EXPECT_EQ(WizardFormats::NoAudioText(&none), QStringLiteral("Not Configured"));
    EXPECT_EQ(WizardFormats::NoAudioText(wav.get()), QStringLiteral("Delete Audio"));
    EXPECT_EQ(WizardFormats::DescriptionText(0),
              QStringLiteral("You can choose up to 4 formats for this log.  This is format 1.  You can give it a name "
                             "and specify a format per logging period."));
    // Outputs count from 0 in code and from 1 in the text, so the last index, 3, reads as format
    // 4. This also ties the limit to the "4 formats" of the wording.
    EXPECT_TRUE(WizardFormats::DescriptionText(WizardLimits::MaxLogOutputs - 1)
                    .contains(QStringLiteral("up to 4 formats for this log.  This is format 4.")));
}

// Only output 0 must have a production format, while every output needs a name that is not blank.
// The first row with no name shows which refusal wins when both are missing.
TEST(WizardStorageFormats, LeavingRefusals)
{
    const auto wav = pcmFormat(16000);
    const CAudioNull none;
    struct Case {
        bool forward;
        int output;
        const IAudioFormat* production;
        QString name;
        QString refusal;   // "" when the page may be left
    };
    const QString noFormat = QStringLiteral("You can not continue without a format specified");
    const QString noName = QStringLiteral("You can not continue without a format name specified");
    const Case cases[] = {
        {true, 0, &none, QStringLiteral("Format A"), noFormat},
        {true, 0, &none, QString(), noFormat},   // the format is asked for first
        {true, 0, wav.get(), QStringLiteral("   "), noName},
        {true, 0, wav.get(), QStringLiteral("\t"), noName},
        {true, 0, wav.get(), QStringLiteral(" Main "), QString()},
        {true, 1, &none, QStringLiteral("Format B"), QString()},   // later outputs may keep nothing
        {true, 1, &none, QString(), noName},
        {false, 0, &none, QString(), QString()},                   // back is never refused
    };
    for (const Case& c : cases) {
        const auto refusal = WizardFormats::LeaveCheck(c.forward, c.output, c.production, c.name);
        // A missing refusal is mapped to an empty text, so one comparison covers both passing and
        // refused cases.
        EXPECT_EQ(refusal ? refusal->text : QString(), c.refusal) << c.output << " " << c.name.toStdString();
        if (refusal) {
            EXPECT_EQ(refusal->icon, StorageRefusal::Exclamation);
        }
    }
}

TEST(WizardStorageFormats, TheOutputShownAndTheAdditionalOutputsBox)
{
    // An index of -1 is turned into the first output, while 1 stays as it is.
    EXPECT_EQ(WizardFormats::OutputToShow(-1, true), 0);
    EXPECT_EQ(WizardFormats::OutputToShow(1, false), 1);
    struct Case {
        int output;
        bool nextIsFormat;
        bool ticked;
        bool enabled;
    };
    // The last output, index 3, can have no further one, so its box is neither ticked nor enabled,
    // even when the next page is a format page. Index 2 may still be followed by one.
    const int last = WizardLimits::MaxLogOutputs - 1;
    for (const Case& c : {Case{0, false, false, true}, Case{0, true, true, true}, Case{last - 1, true, true, true},
                          Case{last, true, false, false}, Case{last, false, false, false}}) {
        const auto box = WizardFormats::MoreOutputsState(c.output, c.nextIsFormat);
        EXPECT_EQ(box.ticked, c.ticked) << c.output << " " << c.nextIsFormat;
        EXPECT_EQ(box.enabled, c.enabled) << c.output << " " << c.nextIsFormat;
    }
}

// The members are declared in the order they are needed: flow is built from run and order, and
// members are initialised in declaration order. Each test gets a new fixture and so an untouched
// page order.
class WizardStorageOutputPages : public ::testing::Test {
protected:
    WizardRunState run;
    std::shared_ptr<CPageOrder> order = CPageOrder::create();
    WizardFlow flow{run, order};

    void SetUp() override
    {
        // Every page is answered as valid. The slot writes through a reference, so it must run
        // during the emit itself; a lambda connected without a context object does.
        QObject::connect(order.get(), &CPageOrder::IsPageValid, [](qint32, bool& valid) { valid = true; });
        run.m_sBaseLogPath = QStringLiteral("/srv/arvo");
        // The log is added before the order is built, so that the order contains the pages of log
        // 1.
        flow.AddWizardLog();
        flow.BuildFirstRunOrder();
    }
    QList<qint32> ids() const
    {
        QList<qint32> out;
        for (const auto& page : order->pages())
            out << page->PageID();
        return out;
    }
    std::shared_ptr<CPage> formatPage(int nth)
    {
        // The counter drops only on format pages, because the right side of && is skipped for the
        // others. With nth = 1 the first format page lowers it to 0 and the second is returned;
        // with too few pages the result is null.
        for (const auto& page : order->pages())
            if (page->PageID() == WizardPageId::Format && nth-- == 0)
                return page;
        return nullptr;
    }
};

TEST_F(WizardStorageOutputPages, TickingAddsOnePageAndUntickingRemovesEveryLaterOne)
{
    // A reference, so that the changes ApplyMoreOutputs makes to LastOutputPage show up in the
    // checks below.
    WizardLogEntry& entry = run.m_Logs[1];
    const QList<qint32> initial = ids();
    const auto first = formatPage(0);
    first->setHeadline(QStringLiteral("Morning Show"));   // as the log details page renames its set

    WizardFormats::ApplyMoreOutputs(first, true, entry);
    WizardFormats::ApplyMoreOutputs(first, true, entry);   // a page already follows: nothing more
    // The second 10 is the added format page, placed directly behind the first. Two calls added
    // only one.
    EXPECT_EQ(ids(), (QList<qint32>{0, 2, 3, 5, 6, 7, 8, 10, 10, 9, 11, 12, 14, 16, 17, 99}));
    // LastOutputPage holds an index from 0, so 1 means that two outputs have pages.
    EXPECT_EQ(entry.LastOutputPage, 1);
    const auto second = formatPage(1);
    EXPECT_EQ(second->Headline(), QStringLiteral("Logger 1"));   // the log's page set, not the renamed page
    EXPECT_EQ(second->SubHeadline(), QStringLiteral("Configure an Output Format"));
    // Both are compared as pointers: the new page must refer to the very log of the entry, not to
    // a copy.
    EXPECT_EQ(second->UserData().object(), entry.Log);

    WizardFormats::ApplyMoreOutputs(second, true, entry);
    EXPECT_EQ(entry.LastOutputPage, 2);
    // Unticking on the first page takes away the pages of outputs 1 and 2 in one step, and
    // LastOutputPage falls from 2 to 0.
    WizardFormats::ApplyMoreOutputs(first, false, entry);
    EXPECT_EQ(ids(), initial);
    EXPECT_EQ(entry.LastOutputPage, 0);
    // The outputs stay in the log.
    EXPECT_EQ(entry.Log->OutputFormatCount(), WizardLimits::MaxLogOutputs);
    // Output 1 keeps its name although its page is gone, so unticking does not clear the format in
    // the log.
    EXPECT_EQ(entry.Log->AudioFormat(1)->FormatName(), QStringLiteral("Format B"));

    WizardFormats::ApplyMoreOutputs(first, false, entry);   // nothing follows: nothing to take away
    EXPECT_EQ(ids(), initial);
    EXPECT_EQ(entry.LastOutputPage, 0);
}

}  // namespace
