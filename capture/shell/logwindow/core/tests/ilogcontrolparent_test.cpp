// The parent contract's own behaviour: the operations the main window ignores take any argument.
#include "capture/shell/logwindow/core/ilogcontrolparent.h"
#include "capture/shell/logwindow/core/tests/testlogcontrolparent.h"
#include "platform/errors/raisederror.h"

#include <gtest/gtest.h>

namespace {

using logwindowtest::TestLogControlParent;

// Calls go through an ILogControlParent reference to a recording test double, whose public members
// then show what came of them. One test passes null and empty arguments, the other asks for audio
// figures of a device that was added and of two that were not.
TEST(LogControlParentContract, IgnoredOperationsTakeAnyArgumentAndChangeNothing)
{
    TestLogControlParent parent;
    ILogControlParent& contract = parent;
    contract.SerialRegister(nullptr);
    contract.SerialUnRegister(nullptr);
    contract.SendRemoteAccessMessage(QString());
    contract.SendRemoteAccessMessage(QStringLiteral("Log 1 started"));
    // The null serial calls leave no entry, while even the empty message is recorded.
    EXPECT_EQ(parent.calls, QStringList({QStringLiteral("SendRemoteAccessMessage()"),
                                         QStringLiteral("SendRemoteAccessMessage(Log 1 started)")}));
    EXPECT_TRUE(parent.logDevice.empty());
    EXPECT_TRUE(parent.errors.isEmpty());
}

TEST(LogControlParentContract, AudioQueriesOnADeviceWithoutRecordControlRaise)
{
    TestLogControlParent parent;
    parent.addDevice(1, 1000);
    ILogControlParent& contract = parent;
    EXPECT_EQ(contract.AudioEngineSampleRate(1), 8000);
    EXPECT_EQ(contract.AudioEngineChannels(1), 1);
    // One block is 8000 x 0.1 x 2 bytes = 1600, and ten make 16000.
    EXPECT_EQ(contract.AudioEngineBufferLength(1), 16000);   // 10 blocks of 0.1 s of 8000 Hz mono
    EXPECT_THROW(contract.AudioEngineSampleRate(2), RaisedError);
    EXPECT_THROW(contract.AudioEngineBufferLength(0), RaisedError);
}

}  // namespace
