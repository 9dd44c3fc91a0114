// Program-wide settings: defaults, the setters' rules, calibration text and bad stored values.
#include "capture/options/core/programsettings.h"
#include "shared/general/settingskeys.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/registryaccess.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using namespace SettingsKeys;

std::optional<QVariant> stored(const QString& key, const char* name)
{
    return platform::RegistryStore::instance().value(key, QLatin1String(name));
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        platform::RegistryStore::instance().deleteValue(kProductKey, "HWPulseInterval");
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440;in:ramp;out:sink"));
    }
    void TearDown() override { platform::WaveDevices::useDefaultDeclarations(); }
    ProgramSettings s;
};

TEST_F(SettingsTest, EmptyStoreGivesDefaultsAndWritesTheWizardChoices)
{
    s.LoadGlobalSettings();
    s.LoadLocalSettings();
    EXPECT_EQ(s.LogProcStart(), 5);
    EXPECT_TRUE(s.CheckForLowDiskSpace());
    EXPECT_EQ(s.LogDiskSpaceWarnLevel(), 5);
    EXPECT_EQ(s.SysDiskSpaceWarnLevel(), 2);
    EXPECT_TRUE(s.DiskSpaceWarnEmail());
    EXPECT_EQ(s.DiskSpaceShutdownLevel(), 100);
    EXPECT_EQ(s.SampleRate(), 44100);
    EXPECT_EQ(s.Channels(), 2);
    EXPECT_FLOAT_EQ(s.BufferRatio(), 0.25f);
    EXPECT_EQ(s.GVNumBuffers(), 8);
    EXPECT_EQ(s.BufferReturnMultiple(), 4);
    EXPECT_EQ(s.LockOutPeriod(), 5);
    EXPECT_EQ(s.MonitorScanPeriod(), 5);
    EXPECT_EQ(s.WaveInCount(), 2);
    EXPECT_EQ(s.WaveInNames().size(), 3);
    EXPECT_TRUE(s.WaveInNames()[0].isEmpty());
    EXPECT_EQ(s.WaveOutCount(), 1);
    EXPECT_EQ(stored(kCaptureKey, "UseAddLogWizard"), QVariant(1));
    EXPECT_EQ(stored(kCaptureKey, "UseEditLogWizard"), QVariant(0));
    EXPECT_FALSE(stored(kCalibrationKey, "BufferRatio"));
    s.SaveCalibration();
    EXPECT_EQ(stored(kCalibrationKey, "BufferRatio"), QVariant(QStringLiteral("0.25")));
    EXPECT_EQ(stored(kCalibrationKey, "GVNumBuffers"), QVariant(8));
    EXPECT_EQ(stored(kCalibrationKey, "BufferReturnMultiple"), QVariant(4));
}

TEST_F(SettingsTest, SettersStoreAndWriteByTheirRules)
{
    s.LoadGlobalSettings();
    s.setLogProcStart(60);
    s.setLogProcStart(-1);
    EXPECT_EQ(s.LogProcStart(), 5);
    EXPECT_FALSE(stored(kCaptureKey, "LogProcStart"));
    s.setLogProcStart(3);
    EXPECT_EQ(stored(kCaptureKey, "LogProcStart"), QVariant(3));

    s.setDiskSpaceShutdownLevel(50);
    EXPECT_EQ(s.DiskSpaceShutdownLevel(), 100);
    EXPECT_EQ(stored(kCaptureKey, "DiskSpaceShutdownLevel"), QVariant(100));
    platform::RegistryStore::instance().deleteValue(kCaptureKey, "DiskSpaceShutdownLevel");
    s.setDiskSpaceShutdownLevel(100);
    EXPECT_FALSE(stored(kCaptureKey, "DiskSpaceShutdownLevel"));

    s.setLogDiskSpaceWarnLevel(1);
    platform::RegistryStore::instance().deleteValue(kCaptureKey, "LogDiskSpaceWarnLevel");
    s.setLogDiskSpaceWarnLevel(0);
    EXPECT_EQ(s.LogDiskSpaceWarnLevel(), 1);
    EXPECT_EQ(stored(kCaptureKey, "LogDiskSpaceWarnLevel"), QVariant(1));

    s.setCheckForLowDiskSpace(true);
    EXPECT_EQ(stored(kCaptureKey, "CheckForLowDiskSpace"), QVariant(1));
    s.setDiskSpaceWarnEmail(false);
    EXPECT_EQ(stored(kCaptureKey, "DiskSpaceWarnEmail"), QVariant(0));
    s.LoadGlobalSettings();
    EXPECT_FALSE(s.DiskSpaceWarnEmail());
}

TEST_F(SettingsTest, OnlyOneSwitchesOn)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "InvertSilences", 2);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "MonitorFlash", -1);
    s.LoadLocalSettings();
    EXPECT_FALSE(s.InvertSilences());
    EXPECT_FALSE(s.MonitorFlash());
}

TEST_F(SettingsTest, BufferRatioIsWrittenWithAPointUnderAnyLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    s.setBufferRatio(0.3f);
    s.SaveCalibration();
    QLocale::setDefault(before);
    EXPECT_EQ(stored(kCalibrationKey, "BufferRatio"), QVariant(QStringLiteral("0.3")));
    s.LoadLocalSettings();
    EXPECT_FLOAT_EQ(s.BufferRatio(), 0.3f);
}

TEST(ProgramSettingsParse, BufferRatioTexts)
{
    struct Case {
        const char* text;
        float ratio;
        bool bad;
    };
    const Case cases[] = {{"0.25", 0.25f, false}, {"0.5", 0.5f, false}, {" 1.0xyz", 1.0f, false}, {"abc", 0.25f, true},
                          {"0", 0.25f, true},     {"0,3", 0.25f, true}, {"-1", 0.25f, true},      {"1e9", 0.25f, true},
                          {"", 0.25f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool bad = false;
        EXPECT_FLOAT_EQ(ProgramSettings::ParseBufferRatio(QString::fromLatin1(c.text), &bad), c.ratio);
        EXPECT_EQ(bad, c.bad);
    }
}

TEST_F(SettingsTest, BadStoredValuesGiveDefaults)
{
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCalibrationKey, "BufferRatio", "abc");
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCalibrationKey, "GVNumBuffers", 100000);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "MonitorDevNum", 7);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kProductKey, "HWPulseInterval", 70000);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kInputQualityKey, "Channels", 6);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "LogProcStart", 100000);
    s.LoadGlobalSettings();
    s.LoadLocalSettings();
    EXPECT_FLOAT_EQ(s.BufferRatio(), 0.25f);
    EXPECT_EQ(s.GVNumBuffers(), 8);
    EXPECT_EQ(s.MonitorDevNum(), 0);
    EXPECT_EQ(s.HWPulseInterval(), 0);
    EXPECT_EQ(s.Channels(), 2);
    EXPECT_EQ(s.LogProcStart(), 5);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "MonitorDevNum", 1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kProductKey, "HWPulseInterval", 65535);
    s.LoadLocalSettings();
    EXPECT_EQ(s.MonitorDevNum(), 1);
    EXPECT_EQ(s.HWPulseInterval(), 65535);
}

TEST(ProgramSettingsKeys, SerialSourceKeys)
{
    EXPECT_EQ(ProgramSettings::SerialSourceKey(3), "SOFTWARE\\Brindle\\Arvo v4\\Capture\\Serial\\03");
    EXPECT_EQ(ProgramSettings::SerialSourceKey(100), "SOFTWARE\\Brindle\\Arvo v4\\Capture\\Serial\\100");
}

}  // namespace
