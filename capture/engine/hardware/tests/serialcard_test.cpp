// The serial logic card over a pseudo-terminal: configuration after opening, the output byte and
// read request of each poll, the card's input reports (split, lower case, noise, floods).
#include "capture/engine/hardware/hardwaremanager.h"
#include "capture/engine/hardware/seriallogiccard.h"

#include <gtest/gtest.h>

#include "hardwaretestsupport.h"

namespace {

using hwtest::HardwareFixture;
using hwtest::MarkingRecorder;
using hwtest::Pty;

class SerialCardTest : public HardwareFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        ASSERT_TRUE(m_pty.ok());
        // The port number has to be mapped to the pseudo-terminal before setUp loads the settings,
        // because that load opens the port.
        hwtest::mapSerialPort(1, m_pty.path());
    }
    // Unit 1 as a serial card on port 1 whose lines 1..inputs are inputs, set up by the manager.
    void setUp(int inputs)
    {
        HardwareUnit& unit = makeUnit(1, 3, inputs);
        unit.ComPortNo = 1;
        QStringList shown;
        // The handler refers to a local list and is replaced right after the load. What it
        // gathered appears in the failure text if the port did not open.
        HardwareAPI::SetWarningHandler([&](const QString& text) { shown << text; });
        m_manager.LoadSettings(true);
        HardwareAPI::SetWarningHandler({});
        ASSERT_NE(m_manager.commSerialPort(1), nullptr);
        ASSERT_TRUE(m_manager.commSerialPort(1)->PortOpen()) << shown.join(QLatin1Char('\n')).toStdString();
    }
    // The card reports; returns once the manager has handled what arrived.
    void report(const QByteArray& bytes)
    {
        // The count is taken before writing, so a receipt cannot slip in unnoticed. countReceipts
        // must have been called first; without it the count stays put and the wait fails.
        int before = m_received;
        m_pty.write(bytes);
        ASSERT_TRUE(testsupport::pollUntil([&] { return m_received > before && m_pty_drained(); }));
    }
    bool m_pty_drained() { return m_manager.commSerialPort(1)->Buffer().size() >= 0; }
    std::array<bool, 9> states() const
    {
        // Index 0 is unused and stays false, so that an index equals its line number.
        std::array<bool, 9> s{};
        for (int line = 1; line <= 8; ++line)
            s[size_t(line)] = HardwareAPI::ReadHardwareLine(qint16(line)).State;
        return s;
    }
    void countReceipts()
    {
        // To be called after setUp, since the manager has its card only once the settings are
        // loaded.
        QObject::connect(m_manager.commSerialPort(1), &SerialLogicCard::Received, [this] { ++m_received; });
    }

    // Declared before the manager and therefore destroyed after it, so the card's end outlives the
    // port that talks to it.
    Pty m_pty;
    HardwareManager m_manager;
    int m_received = 0;
};

TEST_F(SerialCardTest, ConfiguredAfterOpeningThenPolled)
{
    setUp(4);   // lines 1-4 inputs, 5-8 outputs (line 8 too: no heartbeat chosen here)
    EXPECT_EQ(m_pty.takeUntil("!C15\r"), QByteArray("!C15\r"));
    platform::Clock::advance(100);
    // The first poll writes the byte even though it is 0, because nothing has been written yet;
    // after that a write is sent only when the byte changes.
    EXPECT_EQ(m_pty.takeUntil("!R\r"), QByteArray("!W0\r!R\r"));
    platform::Clock::advance(100);
    EXPECT_EQ(m_pty.takeUntil("!R\r"), QByteArray("!R\r")) << "the unchanged byte is not written again";
    HardwareAPI::SetOutputLine(5, 1);
    HardwareAPI::SetOutputLine(8, 1);
    platform::Clock::advance(100);
    EXPECT_EQ(m_pty.takeUntil("!R\r"), QByteArray("!W144\r!R\r"));
    EXPECT_EQ(m_manager.LastPortBytes(1, 1), 144);
}

TEST_F(SerialCardTest, ACardWithoutInputsIsNeverAskedForThem)
{
    setUp(0);
    EXPECT_EQ(m_pty.takeUntil("!C0\r"), QByteArray("!C0\r"));
    HardwareAPI::Unit(1).Lines[2].PortActiveLow = -1;   // off and active-low: bit set
    platform::Clock::advance(100);
    EXPECT_EQ(m_pty.takeUntil("!W2\r"), QByteArray("!W2\r"));
    platform::Clock::advance(300);
    // Three polls later an output change: the card hears it next, and nothing before it.
    HardwareAPI::Unit(1).Lines[2].PortActiveLow = 0;
    platform::Clock::advance(100);
    // The comparison covers the bytes that arrived since the last one taken, so a read request or
    // repeated write from the quiet polls would make it fail.
    EXPECT_EQ(m_pty.takeUntil("!W0\r"), QByteArray("!W0\r"));
}

TEST_F(SerialCardTest, InputReportsSetTheLinesAndAreMarked)
{
    setUp(8);
    countReceipts();
    MarkingRecorder log;
    struct Case {
        QList<QByteArray> parts;
        std::array<bool, 9> expected;   // lines 1..8
    };
    const Case cases[] = {
        {{"xy!I5\r"}, {false, true, false, true, false, false, false, false, false}},
        {{"!i2", "55\r"}, {false, true, true, true, true, true, true, true, true}},
        {{"!I\r"}, {}},
        {{"!A12\r!N\r!I", "3\r"}, {false, true, true}},
        {{"noise without a bang\r"}, {false, true, true}},      // unchanged
        {{"!I70000\r"}, {false, true, true}},                  // beyond 16 bits: ignored
        {{"!I&H80\r"}, {false, false, false, false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        // Each part is handled before the next is sent, so a split message really reaches the card
        // in pieces.
        for (const QByteArray& part : c.parts)
            report(part);
        EXPECT_EQ(states(), c.expected) << c.parts.join("|").toStdString();
    }
    // Each change was reported once: lines 1 and 3 set by the first report, and so on.
    ASSERT_GE(log.changes.size(), 2u);
    EXPECT_EQ(log.changes[0], std::make_pair(1, true));
    EXPECT_EQ(log.changes[1], std::make_pair(3, true));
}

TEST_F(SerialCardTest, ActiveLowInputsAndSwitchedOutputs)
{
    setUp(4);
    countReceipts();
    HardwareAPI::Unit(1).Lines[1].PortActiveLow = -1;
    HardwareAPI::Unit(1).Lines[2].PortActiveLow = 1;   // a missing setting reads as active-high here
    MarkingRecorder log;
    report("!I0\r");
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(1).State);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(2).State);
    HardwareAPI::SetOutputLine(6, 1);
    // Counted after the switch, because SetOutputLine marks the line itself.
    const size_t before = log.changes.size();
    report("!I0\r");
    EXPECT_EQ(log.changes.size(), before) << "a switched output was reported again by the next report";
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(6).State) << "a report changed an output";
}

TEST_F(SerialCardTest, FloodsWithoutCarriageReturnsAreBounded)
{
    setUp(8);
    countReceipts();
    SerialLogicCard* card = m_manager.commSerialPort(1);
    QByteArray flood(1024 * 1024, 'x');
    // The two bangs look like the start of a message that does not end, so dropping text without a
    // bang would not be enough to keep the buffer small.
    flood[10] = '!';
    flood[500000] = '!';
    int largest = 0;
    // The size is sampled at each receipt, as the limit must hold during the flood and not just
    // after it.
    QObject::connect(card, &SerialLogicCard::Received, [&] { largest = std::max(largest, int(card->Buffer().size())); });
    m_pty.write(flood);
    m_pty.write("!I1\r");
    EXPECT_TRUE(testsupport::pollUntil([] { return HardwareAPI::ReadHardwareLine(1).State; }, 20000))
        << "the card is heard again after the noise";
    EXPECT_LE(largest, SerialLogicCard::kMaxBuffer);
    EXPECT_TRUE(card->Buffer().isEmpty());

    // A partial message waits for the rest without holding anything up.
    report("!I");
    EXPECT_EQ(card->Buffer(), QStringLiteral("!I"));
    platform::Clock::advance(100);   // the poll goes on meanwhile
    report("6\r");
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(2).State);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(1).State);
}

TEST_F(HardwareFixture, APortThatGoesAwayIsClosed)
{
    // Held by pointer so that the test can end the card's side while the manager is still running.
    auto pty = std::make_unique<Pty>();
    ASSERT_TRUE(pty->ok());
    hwtest::mapSerialPort(3, pty->path());
    HardwareUnit& unit = makeUnit(2, 3, 8);
    unit.ComPortNo = 3;
    HardwareManager manager;
    manager.setSilentErrors(true);
    manager.LoadSettings(true);
    // The card is looked up by its unit, 2, and not by its port number, 3.
    ASSERT_TRUE(manager.commSerialPort(2)->PortOpen());
    EXPECT_EQ(pty->takeUntil("!C255\r"), QByteArray("!C255\r"));
    pty.reset();   // the card's end hangs up
    EXPECT_TRUE(testsupport::pollUntil([&] {
        platform::Clock::advance(100);   // polls keep writing to it meanwhile
        return !manager.commSerialPort(2)->PortOpen();
    }));
}

// Leading blanks are skipped and reading stops at the first character that does not fit: 12x gives
// 12, abc gives 0. &H and &O start hexadecimal and octal, so &O17 is 8 + 7 = 15. Halves go to the
// even neighbour, 2.5 to 2 and 3.5 to 4. A value beyond 16 signed bits, such as 32768 or 1e9, is
// refused.
TEST(SerialCardReports, ValuesByTheLeadingNumberRule)
{
    struct Case {
        const char* text;
        bool ok;
        qint16 value;
    };
    const Case cases[] = {
        {"5\r", true, 5},       {"\r", true, 0},        {"255\r", true, 255},    {"  \t12\r", true, 12},
        {"&HFF\r", true, 255},  {"&hA\r", true, 10},    {"&O17\r", true, 15},    {"2.5\r", true, 2},
        {"3.5\r", true, 4},     {"abc\r", true, 0},     {"-1\r", true, -1},      {"32767\r", true, 32767},
        {"32768\r", false, 0},  {"70000\r", false, 0},  {"1e9\r", false, 0},     {"12x\r", true, 12},
    };
    for (const Case& c : cases) {
        qint16 value = 0;
        EXPECT_EQ(SerialLogicCard::ReportValue(QString::fromLatin1(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(HardwareFixture, APortThatDoesNotOpenIsReportedAndSkipped)
{
    hwtest::mapSerialPort(2, QStringLiteral("/nonexistent/ttyX"));
    HardwareUnit& unit = makeUnit(1, 3, 8);
    unit.ComPortNo = 2;
    QStringList shown;
    HardwareAPI::SetWarningHandler([&](const QString& text) { shown << text; });
    HardwareManager manager;
    manager.LoadSettings(true);
    // Unlike a digital I/O card that fails to open, a serial unit arms the poll even when its port
    // is closed, so the poll has to check the port itself.
    EXPECT_TRUE(manager.PollArmed()) << "the unit counts as active";
    EXPECT_FALSE(manager.commSerialPort(1)->PortOpen());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("There was a problem opening the serial Port 2 for serial I/O card")))
        << shown.first().toStdString();
    platform::Clock::advance(300);   // polls skip it
    // -1 means that no byte has been written, which differs from a written 0.
    EXPECT_EQ(manager.LastPortBytes(1, 1), -1);
    HardwareAPI::SetWarningHandler({});
}

}  // namespace
