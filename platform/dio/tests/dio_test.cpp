// The virtual digital I/O card: inputs a test sets reach port reads, writes reach the outputs.
#include "platform/dio/dio.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Takes one virtual card through open, port traffic and close, checking the driver side against
// the test side after each step. The card table outlives a single test, so it is emptied at the
// start and at the end.
TEST(VirtualDio, PortsHandlesAndErrors)
{
    VirtualDio::removeAll();
    VirtualDio::addCard(2, {6, 8, 16}, {0, 1, 3});
    DioDriver& d = Dio::driver();
    qintptr h = 0;
    EXPECT_EQ(d.deviceOpen(7, h), Dio::kNoDevice);
    EXPECT_FALSE(d.errorText(Dio::kNoDevice).isEmpty());
    ASSERT_EQ(d.deviceOpen(2, h), 0);
    EXPECT_EQ(VirtualDio::openCount(2), 1);
    DioFeatures f;
    ASSERT_EQ(d.getFeatures(h, f), 0);
    EXPECT_EQ(f.BoardId, 6);
    std::array<qint16, 10> codes{};
    ASSERT_EQ(d.getConfig(h, codes), 0);
    EXPECT_EQ(codes[2], 3);

    // Channel 9 is bit 1 of port 1, hence 0x02 below.
    VirtualDio::setInput(2, 9, true);
    quint8 value = 0;
    ASSERT_EQ(d.readPort(h, 1, value), 0);
    EXPECT_EQ(value, 0x02);
    VirtualDio::setInput(2, 9, false);
    d.readPort(h, 1, value);
    EXPECT_EQ(value, 0);
    // 0x81 sets bits 0 and 7 only, so channel 1 must stay low.
    ASSERT_EQ(d.writePort(h, 0, 0x81), 0);
    EXPECT_TRUE(VirtualDio::output(2, 0));
    EXPECT_TRUE(VirtualDio::output(2, 7));
    EXPECT_FALSE(VirtualDio::output(2, 1));
    EXPECT_EQ(d.writePort(h, 16, 1), Dio::kBadPort);
    EXPECT_EQ(d.deviceClose(h), 0);
    // The first close brought the open count to 0, so the same handle is now refused.
    EXPECT_EQ(d.deviceClose(h), Dio::kBadHandle);
    EXPECT_EQ(d.readPort(h, 0, value), Dio::kBadHandle);
    VirtualDio::removeAll();
}

}  // namespace
