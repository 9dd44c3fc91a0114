// Program-wide settings: defaults, the setters' rules, calibration text and bad stored values.
#include "capture/options/core/programsettings.h"
#include "shared/general/settingskeys.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/registryaccess.h"

#include <QLocale>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace SettingsKeys;

// Reads the store directly and not through ProgramSettings, so a test can tell a value that was
// written from a default that is only held in memory. An empty optional means the store has no
// such value, which is how the tests check that a setter or loader wrote nothing.
std::optional<QVariant> stored(const QString& key, const char* name)
{
    return platform::RegistryStore::instance().value(key, QLatin1String(name));
}

// Each test gets its own fixture, so `s` starts fresh, while the store and the wave device
// declarations are shared by the whole process and have to be reset around it. `s` is constructed
// before SetUp clears the store, so the tests call the load methods themselves once the store is
// in its known state.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        // HWPulseInterval lives under the product key, so deleting the capture key does not remove
        // it. Left behind, the 65535 written by one test would be loaded by the next.
        platform::RegistryStore::instance().deleteValue(kProductKey, "HWPulseInterval");
        // Two inputs and one output: the device counts and the valid range of the monitor device
        // number in the tests below rest on this text.
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440;in:ramp;out:sink"));
    }
    // The declarations are static state, so they are put back for tests in the same process that
    // don't use this fixture.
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
    // One more name than there are inputs: entry 0 is empty and stands for no device, so a device
    // number from 1 indexes the list directly. Two inputs give 2 + 1 = 3 entries.
    EXPECT_EQ(s.WaveInNames().size(), 3);
    EXPECT_TRUE(s.WaveInNames()[0].isEmpty());
    EXPECT_EQ(s.WaveOutCount(), 1);
    // Loading alone writes these two choices, although nothing has called a setter.
    EXPECT_EQ(stored(kCaptureKey, "UseAddLogWizard"), QVariant(1));
    EXPECT_EQ(stored(kCaptureKey, "UseEditLogWizard"), QVariant(0));
    // The calibration defaults are held but not written by loading; they reach the store through
    // SaveCalibration. The ratio is then stored as text, the two counts as numbers.
    EXPECT_FALSE(stored(kCalibrationKey, "BufferRatio"));
    s.SaveCalibration();
    EXPECT_EQ(stored(kCalibrationKey, "BufferRatio"), QVariant(QStringLiteral("0.25")));
    EXPECT_EQ(stored(kCalibrationKey, "GVNumBuffers"), QVariant(8));
    EXPECT_EQ(stored(kCalibrationKey, "BufferReturnMultiple"), QVariant(4));
}

TEST_F(SettingsTest, SettersStoreAndWriteByTheirRules)
{
    s.LoadGlobalSettings();
    // A value out of range is refused here, not moved to the nearest bound: after 60 and -1 the
    // default 5 still stands and the store has no entry.
    s.setLogProcStart(60);
    s.setLogProcStart(-1);
    EXPECT_EQ(s.LogProcStart(), 5);
    EXPECT_FALSE(stored(kCaptureKey, "LogProcStart"));
    s.setLogProcStart(3);
    EXPECT_EQ(stored(kCaptureKey, "LogProcStart"), QVariant(3));

    // 50 is raised to the minimum of 100. The level ends where it began, yet it is written,
    // because the requested 50 differed from the held 100.
    s.setDiskSpaceShutdownLevel(50);
    EXPECT_EQ(s.DiskSpaceShutdownLevel(), 100);
    EXPECT_EQ(stored(kCaptureKey, "DiskSpaceShutdownLevel"), QVariant(100));
    // With the entry removed, asking for exactly the held 100 must leave it absent, which shows
    // that an equal request writes nothing.
    platform::RegistryStore::instance().deleteValue(kCaptureKey, "DiskSpaceShutdownLevel");
    s.setDiskSpaceShutdownLevel(100);
    EXPECT_FALSE(stored(kCaptureKey, "DiskSpaceShutdownLevel"));

    s.setLogDiskSpaceWarnLevel(1);
    platform::RegistryStore::instance().deleteValue(kCaptureKey, "LogDiskSpaceWarnLevel");
    // The same rule at the lower bound of 1: 0 differs from the held 1, so it is raised to 1 and
    // written again after the entry was deleted.
    s.setLogDiskSpaceWarnLevel(0);
    EXPECT_EQ(s.LogDiskSpaceWarnLevel(), 1);
    EXPECT_EQ(stored(kCaptureKey, "LogDiskSpaceWarnLevel"), QVariant(1));

    // This switch is on by default, yet setting it to true still writes 1, unlike the levels
    // above, which skip an equal value.
    s.setCheckForLowDiskSpace(true);
    EXPECT_EQ(stored(kCaptureKey, "CheckForLowDiskSpace"), QVariant(1));
    s.setDiskSpaceWarnEmail(false);
    EXPECT_EQ(stored(kCaptureKey, "DiskSpaceWarnEmail"), QVariant(0));
    // Loading again replaces the held values, so the false checked next comes from the stored 0
    // and not from the setter.
    s.LoadGlobalSettings();
    EXPECT_FALSE(s.DiskSpaceWarnEmail());
}

TEST_F(SettingsTest, OnlyOneSwitchesOn)
{
    // Written past the setters, since a bool setter could not store 2 or -1. A switch counts as on
    // only for exactly 1; other nonzero numbers read as off.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "InvertSilences", 2);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "MonitorFlash", -1);
    s.LoadLocalSettings();
    EXPECT_FALSE(s.InvertSilences());
    EXPECT_FALSE(s.MonitorFlash());
}

TEST_F(SettingsTest, BufferRatioIsWrittenWithAPointUnderAnyLocale)
{
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault changes it. The default is global to the process and is restored before the
    // checks.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    s.setBufferRatio(0.3f);
    s.SaveCalibration();
    QLocale::setDefault(before);
    // A German decimal comma would give "0,3", which the parser rejects in favour of 0.25. The
    // text must also be the short "0.3", not the longer digits that appear when the float 0.3f is
    // widened to double.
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
    // Leading blanks and trailing text are tolerated, so " 1.0xyz" gives 1.0. A result that is
    // zero, negative, too large or no number gives the default 0.25 and sets the flag. Parsing
    // "0,3" stops at the comma and leaves 0, which is rejected like "0".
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
    // These go in through RegistryAccess because the setters would bound them first. The loaders
    // replace a bad value with its default instead of clamping it: 100000 buffers load as 8, while
    // the setter turns 65537 into 100.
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
    // Device 7 does not exist with two declared inputs, so the number falls back to 0, no device.
    EXPECT_EQ(s.MonitorDevNum(), 0);
    EXPECT_EQ(s.HWPulseInterval(), 0);
    EXPECT_EQ(s.Channels(), 2);
    EXPECT_EQ(s.LogProcStart(), 5);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "MonitorDevNum", 1);
    // The largest accepted interval; 70000 above was read as 0. Loading again on the same object
    // must also replace the fallbacks taken earlier.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kProductKey, "HWPulseInterval", 65535);
    s.LoadLocalSettings();
    EXPECT_EQ(s.MonitorDevNum(), 1);
    EXPECT_EQ(s.HWPulseInterval(), 65535);
}

// Every value the program keeps under the capture key goes through its setter, which keeps its
// bounds (the calibration's as the loader reads them) and writes it; what a later start loads is
// what was set.
TEST_F(SettingsTest, EachValueIsKeptWithinItsBoundsAndWritten)
{
    s.LoadGlobalSettings();
    s.LoadLocalSettings();
    // Each row calls a setter and reads the value back as an integer; ratios are multiplied by
    // 1000, so the limits 0.01 and 10 show as 10 and 10000. Cut to 16 bits, 65537 would be 1 and
    // end at the minimum 2, so the expected 100 shows that the bound is applied to the whole
    // number.
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<qint32()> held;
        qint32 expected;
    } cases[] = {
        {"too few buffers", [&] { s.setGVNumBuffers(1); }, [&] { return s.GVNumBuffers(); }, 2},
        {"too many buffers", [&] { s.setGVNumBuffers(65537); }, [&] { return s.GVNumBuffers(); }, 100},
        {"buffers", [&] { s.setGVNumBuffers(20); }, [&] { return s.GVNumBuffers(); }, 20},
        {"no multiple", [&] { s.setBufferReturnMultiple(0); }, [&] { return s.BufferReturnMultiple(); }, 1},
        {"too large a multiple", [&] { s.setBufferReturnMultiple(40000); }, [&] { return s.BufferReturnMultiple(); }, 1000},
        {"no ratio", [&] { s.setBufferRatio(0.0); }, [&] { return qint32(s.BufferRatio() * 1000); }, 10},
        {"too large a ratio", [&] { s.setBufferRatio(1e9); }, [&] { return qint32(s.BufferRatio() * 1000); }, 10000},
        {"a ratio that is no number", [&] { s.setBufferRatio(std::nan("")); }, [&] { return qint32(s.BufferRatio() * 1000); }, 250},
        {"a negative lock period", [&] { s.setLockOutPeriod(-3); }, [&] { return s.LockOutPeriod(); }, 0},
        {"too many serial sources", [&] { s.setSerialSourceCount(1200); }, [&] { return s.SerialSourceCount(); }, 999},
    };
    // The rows run in order on the same object, so the last value set for each setting is the one
    // checked in the store below: 20 buffers, multiple 1000, lock period 0 and 999 sources.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(c.held(), c.expected);
    }
    // The not-a-number row left the ratio at its default, so a different value is set to prove
    // that the saved one is current.
    s.setBufferRatio(0.5);
    s.SaveCalibration();
    EXPECT_EQ(stored(kCalibrationKey, "GVNumBuffers"), QVariant(20));
    EXPECT_EQ(stored(kCalibrationKey, "BufferReturnMultiple"), QVariant(1000));
    EXPECT_EQ(stored(kCalibrationKey, "BufferRatio"), QVariant(QStringLiteral("0.5")));
    EXPECT_EQ(stored(kCaptureKey, "LockOutPeriod"), QVariant(0));
    EXPECT_EQ(stored(kSerialKey, "SourceCount"), QVariant(999));

    // Written on a change only.
    s.setLockOutPeriod(12);
    // Deleting the entry makes a repeated write visible: the same 12 must leave it absent. The
    // later change to 13 puts it back for the second object to load.
    platform::RegistryStore::instance().deleteValue(kCaptureKey, "LockOutPeriod");
    s.setLockOutPeriod(12);
    EXPECT_FALSE(stored(kCaptureKey, "LockOutPeriod"));
    s.setLockOutPeriod(13);
    s.setLockMonitor(true);
    EXPECT_EQ(stored(kCaptureKey, "LockMonitor"), QVariant(1));
    // The monitor device: written, and said so, only when the store holds another.
    EXPECT_TRUE(s.setMonitorDevNum(1));
    EXPECT_FALSE(s.setMonitorDevNum(1));
    EXPECT_EQ(stored(kCaptureKey, "MonitorDevNum"), QVariant(1));
    s.setMonitorFlash(false);
    EXPECT_EQ(stored(kCaptureKey, "MonitorFlash"), QVariant(0));
    s.setSystemDirectory(QStringLiteral("/srv/arvo/Directory/default.dir"));
    EXPECT_EQ(s.SystemDirectory(), QStringLiteral("/srv/arvo/Directory/default.dir"));
    EXPECT_EQ(stored(kCaptureKey, "SystemDirectory"), QVariant(QStringLiteral("/srv/arvo/Directory/default.dir")));
    // The capture format for the next start; this run keeps its own.
    s.StoreInputQualityForNextStart(48000, 1);
    // A rate of 0 is ignored and does not overwrite the pair stored just before; the second object
    // below still loads 48000 and 1.
    s.StoreInputQualityForNextStart(0, 1);
    EXPECT_EQ(s.SampleRate(), 44100);
    EXPECT_EQ(s.Channels(), 2);

    // A second object stands in for the next start: it shares only the store with `s`, so whatever
    // it holds was really written.
    ProgramSettings next;
    next.LoadLocalSettings();
    EXPECT_EQ(next.GVNumBuffers(), 20);
    EXPECT_EQ(next.BufferReturnMultiple(), 1000);
    EXPECT_FLOAT_EQ(next.BufferRatio(), 0.5f);
    EXPECT_EQ(next.LockOutPeriod(), 13);
    EXPECT_TRUE(next.LockMonitor());
    EXPECT_EQ(next.MonitorDevNum(), 1);
    EXPECT_FALSE(next.MonitorFlash());
    EXPECT_EQ(next.SerialSourceCount(), 999);
    EXPECT_EQ(next.SampleRate(), 48000);
    EXPECT_EQ(next.Channels(), 1);
}

// The values read and written straight from and to the store: each keeps its bounds and stored form.
TEST_F(SettingsTest, StoreOnlyValuesKeepTheirBoundsAndForms)
{
    using Count = ProgramSettings::StoredCount;
    // Missing is kept apart from a stored 0, which is a valid count and reads as Number.
    EXPECT_EQ(ProgramSettings::StoredLogCount().kind, Count::Missing);
    const struct {
        qint32 set;
        qint32 stored;
    } counts[] = {{3, 3}, {0, 0}, {-4, 0}, {kMaxLogCount, kMaxLogCount}, {kMaxLogCount + 1, kMaxLogCount}, {70000, kMaxLogCount}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.set);
        // A count outside 0 to kMaxLogCount is moved to the nearer bound, and the call still
        // reports success: -4 is stored as 0.
        EXPECT_TRUE(ProgramSettings::StoreLogCount(c.set));
        EXPECT_EQ(stored(kCaptureKey, "LogCount"), QVariant(c.stored));
        const Count read = ProgramSettings::StoredLogCount();
        EXPECT_EQ(read.kind, Count::Number);
        EXPECT_EQ(read.number, c.stored);
        EXPECT_TRUE(read.Usable());
    }
    // What another hand put there: read as it is, usable only within the bounds.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "LogCount", -1);
    // Reading does not clamp as storing does: the -1 is handed back unchanged, and the caller has
    // to ask Usable before relying on it.
    EXPECT_FALSE(ProgramSettings::StoredLogCount().Usable());
    EXPECT_EQ(ProgramSettings::StoredLogCount().number, -1);
    // Text is not converted, even when it spells a number.
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey, "LogCount", "2");
    EXPECT_EQ(ProgramSettings::StoredLogCount().kind, Count::NotANumber);

    // The size above which a support file asks first: 0 and more; anything else the default.
    const struct {
        qint32 stored;
        qint32 read;
    } sizes[] = {{25, 25}, {0, 0}, {-1, 10}, {-2147483647 - 1, 10}};
    // Checked before the loop, while the store has no entry, to cover the default for a missing
    // value.
    EXPECT_EQ(ProgramSettings::SupportFileWarnMB(), 10);
    for (const auto& c : sizes) {
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "SupportFileWarnMB", c.stored);
        EXPECT_EQ(ProgramSettings::SupportFileWarnMB(), c.read) << c.stored;
    }

    // A system close's time for the running conversion: -1 (wait for all) to 60 s; else 5 s.
    const struct {
        qint32 stored;
        qint32 read;
    } bounds[] = {{0, 0}, {30, 30}, {60, 60}, {-1, -1}, {61, 5}, {-2, 5}, {3600, 5}};
    // Values just outside the range, -2 and 61, give the default 5 and not the nearest bound; -1
    // and 60 are the last ones accepted.
    EXPECT_EQ(ProgramSettings::ShutdownConversionSeconds(), 5);
    for (const auto& c : bounds) {
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, "ShutdownConversionSeconds", c.stored);
        EXPECT_EQ(ProgramSettings::ShutdownConversionSeconds(), c.read) << c.stored;
    }
}

TEST(ProgramSettingsKeys, SerialSourceKeys)
{
    // The number is padded to at least two digits and not cut, so 3 becomes 03 and 100 stays
    // whole.
    EXPECT_EQ(ProgramSettings::SerialSourceKey(3), "SOFTWARE\\Brindle\\Arvo v4\\Capture\\Serial\\03");
    EXPECT_EQ(ProgramSettings::SerialSourceKey(100), "SOFTWARE\\Brindle\\Arvo v4\\Capture\\Serial\\100");
}

}  // namespace
