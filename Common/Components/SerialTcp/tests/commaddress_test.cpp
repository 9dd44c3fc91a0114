// Reading addresses, serial settings strings and the trace escapes.
#include "Common/Components/SerialTcp/commaddress.h"
#include "Common/Components/SerialTcp/serialportsettings.h"
#include "Common/Components/SerialTcp/wirelink.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/registryaccess.h"

#include <gtest/gtest.h>

// Checks the text readers used by the routing control: addresses, tokens, leading numbers, serial
// settings and the escapes for trace text. Tables of inputs with their expected results drive most
// checks, and each failure prints the input that caused it. The address and registry tests share
// the port-to-device mapping, so the registry entry written by one must be gone for the other.
TEST(CommAddress, AddressTable)
{
    struct Case { QString address; bool serial; QString device; QString host; int port; };
    const Case cases[] = {
        {"3", true, "/dev/ttyS2", "", 0},
        {"12", true, "/dev/ttyS11", "", 0},
        {"1", true, "/dev/ttyS0", "", 0},
        {"100", false, "", "100", 6971},
        {"0", false, "", "0", 6971},
        {"ab", false, "", "ab", 6971},
        {"-1", false, "", "-1", 6971},
        {"10.0.0.5", false, "", "10.0.0.5", 6971},
        {"10.0.0.5:4001", false, "", "10.0.0.5", 4001},
        {"10.0.0.5:4001 rest", false, "", "10.0.0.5", 4001},
        {"10.0.0.5:", false, "", "10.0.0.5", 0},
        {" host : 80 ", false, "", "host", 80},
        {"host:70000", false, "", "host", 0},
        {"host:-5", false, "", "host", 0},
        {"/dev/pts/4", true, "/dev/pts/4", "", 0},
        {"", false, "", "", 6971},
    };
    for (const Case& c : cases) {
        const CommAddress::Parsed p = CommAddress::Parse(c.address, &Wirelink::SerialDevicePath);
        EXPECT_EQ(p.serial, c.serial) << c.address.toStdString();
        EXPECT_EQ(p.devicePath, c.device) << c.address.toStdString();
        EXPECT_EQ(p.host, c.host) << c.address.toStdString();
        EXPECT_EQ(p.port, c.port) << c.address.toStdString();
    }
}

TEST(CommAddress, PortNumbersMapThroughTheRegistry)
{
    const QString key = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\SerialPorts");
    ASSERT_TRUE(RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, "COM3", "/dev/ttyUSB0"));
    // The registry entry wins for port 3; port 4 has none and falls back to /dev/ttyS plus the
    // number less one.
    EXPECT_EQ(Wirelink::SerialDevicePath(3), "/dev/ttyUSB0");
    EXPECT_EQ(Wirelink::SerialDevicePath(4), "/dev/ttyS3");
    // AddressTable expects port 3 to be /dev/ttyS2, so the entry must not outlive this test.
    RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, key, "COM3");
}

TEST(CommAddress, GetTokenAndLeadingValues)
{
    int start = 0, found = -7;
    EXPECT_EQ(CommAddress::GetToken("  ab:cd", start, ":", found, true), "ab");
    EXPECT_EQ(start, 1);
    // Positions are 1-based and count the skipped blanks: the colon of "  ab:cd" is at index 4,
    // hence 5.
    EXPECT_EQ(found, 5);
    start = 1;
    found = -7;
    EXPECT_EQ(CommAddress::GetToken("   ", start, ":", found, true), "");
    EXPECT_EQ(found, -7);   // left alone when only blanks remain
    // Starts in the middle of a word: position 5 is the "d", and the blank after it is position 6.
    start = 5;
    EXPECT_EQ(CommAddress::GetToken("ab:cd ef", start, " ", found, true), "d");
    EXPECT_EQ(found, 6);
    struct V { QString text; double value; };
    for (const V& v : {V{"12", 12}, V{" 7x", 7}, V{"ab", 0}, V{"1.5", 1.5}, V{"-3", -3}, V{".", 0}})
        EXPECT_DOUBLE_EQ(CommAddress::LeadingValue(v.text), v.value) << v.text.toStdString();
    // Both halves go to the even neighbour, 2.5 down to 2 and 3.5 up to 4.
    EXPECT_EQ(CommAddress::RoundToInt(2.5), 2);
    EXPECT_EQ(CommAddress::RoundToInt(3.5), 4);
}

TEST(SerialPortSettings, SettingsStrings)
{
    const char* good[] = {"9600,n,8,1", "115200,E,7,2", "300,o,5,1.5", " 19200 , m , 8 , 1 "};
    for (const char* g : good)
        EXPECT_NO_THROW(SerialPortSettings::Parse(g)) << g;
    // Covers wrong part counts as well as bad fields; 9601 is a fine number but not a listed rate.
    const char* bad[] = {"", "9600", "9600,n,8", "9600,x,8,1", "9601,n,8,1", "9600,n,9,1", "9600,n,8,3", "a,b,c,d",
                         "9600,n,8,1,", "9600,nn,8,1"};
    for (const char* b : bad) {
        // Caught by hand so that the error number can be checked along with the throw.
        try {
            SerialPortSettings::Parse(b);
            ADD_FAILURE() << b;
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, 380);
        }
    }
    const SerialPortSettings s = SerialPortSettings::Parse("115200,E,7,2");
    EXPECT_EQ(s.baud, 115200);
    EXPECT_EQ(s.parity, QLatin1Char('e'));
    EXPECT_EQ(s.dataBits, 7);
    EXPECT_EQ(s.stopBits, "2");
}

TEST(Typographics, EscapesRoundTrip)
{
    // Ends in a literal "{0D}", which escaping leaves as it is. The restoring check below uses a
    // text without it, since a restored "{0D}" becomes a carriage return.
    const QString raw = QStringLiteral("A\r\nB\"C\tD{0D}");
    const QString esc = Wirelink::ReplaceTypographics(raw);
    EXPECT_EQ(esc, "A{0D}{0A}B{22}C{09}D{0D}");
    EXPECT_EQ(Wirelink::RestoreTypographics("A{0D}{0A}B{22}C{09}D"), "A\r\nB\"C\tD");
    for (const QString& s : {QStringLiteral("plain"), QStringLiteral("\r\r\n\t\"")})
        EXPECT_EQ(Wirelink::RestoreTypographics(Wirelink::ReplaceTypographics(s)), s);
}
