// The stored log count as the list of log windows takes it.
#include "capture/shell/core/logwindowlist.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/settingskeys.h"

#include <gtest/gtest.h>

namespace {

using namespace SettingsKeys;

// Each test starts without the capture key, so a count or logger stored by an earlier test cannot
// decide its result.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::RegistryStore::instance().deleteKey(kCaptureKey); }
};

TEST_F(SettingsTest, LogCountBeyondAnyInstallationKeepsTheConfiguredLoggers)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "LogCount", 10000);
    // 10000 is not taken, and with no logger configured nothing is left to count.
    EXPECT_EQ(LogWindowList::StoredLogCount(), 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey + "\\Logger1", "Enabled", 1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey + "\\Logger3", "Enabled", 1);
    // The highest logger number decides, not how many there are: 1 and 3 give 3.
    EXPECT_EQ(LogWindowList::StoredLogCount(), 3);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "LogCount", -4);
    EXPECT_EQ(LogWindowList::StoredLogCount(), 3);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "LogCount", 2);
    // A plausible count is taken as it stands, although Logger3 is still stored.
    EXPECT_EQ(LogWindowList::StoredLogCount(), 2);
}

}  // namespace
