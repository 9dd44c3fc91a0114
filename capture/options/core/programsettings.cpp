// The capture key's values, read and written in one place.
#include "capture/options/core/programsettings.h"

#include "shared/general/settingskeys.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"
#include "shared/logmodel/settingsvalue.h"

#include <QUrl>

#include <cmath>
#include <limits>

using namespace SettingsKeys;

namespace {

// Moves the capture settings between HKEY_LOCAL_MACHINE and the object's members, holding most
// numbers to a range on the way. LoadGlobalSettings fills the program-wide values except the two
// wizard flags, which LoadLocalSettings reads along with devices, format, calibration and monitor.
// A setter changes its member first and then writes the store, but the three calibration setters
// change only the member and wait for SaveCalibration. The static methods keep no copy: each call
// goes to the store.
qint32 readLong(const QString& key, const char* name, qint32 def)
{
    return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QLatin1String(name), def);
}

// For values directly under the capture key. The result tells whether the write worked;
// StoreLogCount and StoreClientError hand it on to their callers.
bool writeLong(const char* name, qint32 value, qint32 second)
{
    return RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QLatin1String(name), value, second);
}

// The same write for a key given by the caller; here the result is dropped.
void writeLong(const QString& key, const char* name, qint32 value, qint32 second)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QLatin1String(name), value, second);
}

// A stored number that must fit 16 bits; anything else gives the default and a debug line.
qint16 read16(const QString& key, const char* name, qint16 def)
{
    // Read at full 32 bits and checked before narrowing: a stored 40000 cast straight to qint16
    // would turn into -25536.
    const qint32 v = readLong(key, name, def);
    if (v < -32768 || v > 32767) {
        WriteDebugLog(QStringLiteral("Setting %1 = %2 is out of range; using %3").arg(QLatin1String(name)).arg(v).arg(def), dlProcedure);
        return def;
    }
    return qint16(v);
}

// A stored number that must lie within [lo, hi]; anything else gives the default and a debug line.
qint32 readBounded(const QString& key, const char* name, qint32 def, qint32 lo, qint32 hi)
{
    // An outlier gives the default, not the nearest bound: a stored sample rate of 200000 becomes
    // 44100, not 192000.
    const qint32 v = readLong(key, name, def);
    if (v < lo || v > hi) {
        WriteDebugLog(QStringLiteral("Setting %1 = %2 is out of range; using %3").arg(QLatin1String(name)).arg(v).arg(def), dlProcedure);
        return def;
    }
    return v;
}

// Only an exact 1 is true, so a stored 2 or -1 reads as false. The default is a number too: 1 for
// on, 0 for off.
bool readFlag(const QString& key, const char* name, qint32 def)
{
    return readLong(key, name, def) == 1;
}

}  // namespace

void ProgramSettings::setLogProcStart(int value)
{
    // A minute outside 0 to 59 is ignored, not clamped: 75 leaves both the member and the store as
    // they were.
    if (value == m_wide.LogProcStart || value < 0 || value > 59)
        return;
    m_wide.LogProcStart = qint16(value);
    writeLong("LogProcStart", m_wide.LogProcStart, 5);
}

void ProgramSettings::setCheckForLowDiskSpace(bool value)
{
    // No test for a change here, so the store gets the value even when the member already holds
    // it.
    m_wide.CheckForLowDiskSpace = value;
    writeLong("CheckForLowDiskSpace", value ? 1 : 0, 1);
}

void ProgramSettings::setLogDiskSpaceWarnLevel(int value)
{
    if (value == m_wide.LogDiskSpaceWarnLevel)
        return;
    // Clamped before the cast, so 40000 becomes 32767 and does not wrap to a negative level. The
    // test above sees the raw value: 0 while 1 is held passes it and writes 1 again.
    m_wide.LogDiskSpaceWarnLevel = qint16(qBound(1, value, 32767));
    writeLong("LogDiskSpaceWarnLevel", m_wide.LogDiskSpaceWarnLevel, 5);
}

void ProgramSettings::setSysDiskSpaceWarnLevel(int value)
{
    if (value == m_wide.SysDiskSpaceWarnLevel)
        return;
    m_wide.SysDiskSpaceWarnLevel = qint16(qBound(1, value, 32767));
    writeLong("SysDiskSpaceWarnLevel", m_wide.SysDiskSpaceWarnLevel, 5);
}

void ProgramSettings::setDiskSpaceWarnEmail(bool value)
{
    if (value == m_wide.DiskSpaceWarnEmail)
        return;
    m_wide.DiskSpaceWarnEmail = value;
    writeLong("DiskSpaceWarnEmail", value ? 1 : 0, 1);
}

void ProgramSettings::setDiskSpaceShutdownLevel(qint32 value)
{
    if (value == m_wide.DiskSpaceShutdownLevel)
        return;
    // The floor is applied after the change test, so asking for 50 while 100 is held stores 100
    // once more.
    m_wide.DiskSpaceShutdownLevel = qMax<qint32>(100, value);
    writeLong("DiskSpaceShutdownLevel", m_wide.DiskSpaceShutdownLevel, 100);
}

void ProgramSettings::setUseAddLogWizard(bool value)
{
    m_wide.UseAddLogWizard = value;
    writeLong("UseAddLogWizard", value ? 1 : 0, 0);
}

void ProgramSettings::setUseEditLogWizard(bool value)
{
    m_wide.UseEditLogWizard = value;
    writeLong("UseEditLogWizard", value ? 1 : 0, 0);
}

// Calling this with unchanged values still writes three flags, CheckForLowDiskSpace and the two
// wizard ones, since their setters do not compare first.
void ProgramSettings::Apply(const ProgramWideSettings& values)
{
    setLogProcStart(values.LogProcStart);
    setCheckForLowDiskSpace(values.CheckForLowDiskSpace);
    setLogDiskSpaceWarnLevel(values.LogDiskSpaceWarnLevel);
    setSysDiskSpaceWarnLevel(values.SysDiskSpaceWarnLevel);
    setDiskSpaceWarnEmail(values.DiskSpaceWarnEmail);
    setDiskSpaceShutdownLevel(values.DiskSpaceShutdownLevel);
    setUseAddLogWizard(values.UseAddLogWizard);
    setUseEditLogWizard(values.UseEditLogWizard);
}

// Assigns the members directly instead of using the setters, so loading these values writes
// nothing back.
void ProgramSettings::LoadGlobalSettings()
{
    m_wide.LogProcStart = read16(kCaptureKey, "LogProcStart", 5);
    m_wide.LogDiskSpaceWarnLevel = read16(kCaptureKey, "LogDiskSpaceWarnLevel", 5);
    m_wide.SysDiskSpaceWarnLevel = read16(kCaptureKey, "SysDiskSpaceWarnLevel", 2);
    m_wide.DiskSpaceWarnEmail = readFlag(kCaptureKey, "DiskSpaceWarnEmail", 1);
    m_wide.CheckForLowDiskSpace = readFlag(kCaptureKey, "CheckForLowDiskSpace", 1);
    m_wide.DiskSpaceShutdownLevel = readLong(kCaptureKey, "DiskSpaceShutdownLevel", 100);
}

// Seven significant digits hide the float's rounding: 0.1f prints as "0.1". This matters at the
// lower bound, as the float nearest 0.01 lies just below it; printed as "0.01" it still passes
// ParseBufferRatio.
QString ProgramSettings::BufferRatioText(float ratio)
{
    // Always with a point, so the value reads back the same under any locale.
    return QString::number(double(ratio), 'g', 7);
}

// An unusable ratio falls back to 0.25 and is not clamped: "0.5" gives 0.5, while "0.005" and "11"
// both give 0.25. setBufferRatio, in contrast, clamps.
float ProgramSettings::ParseBufferRatio(const QString& text, bool* bad)
{
    const double v = SettingsValue::leadingNumber(text);
    // A ratio is seconds of audio per record buffer: below 10 ms or above 10 s no device can
    // work with it, and 0 (a text without a number) would make every buffer empty.
    const bool usable = std::isfinite(v) && v >= kMinBufferRatio && v <= kMaxBufferRatio;
    if (bad)
        *bad = !usable;
    return usable ? float(v) : 0.25f;
}

// The index is padded with zeros to two digits and grows beyond that: 3 gives "03", 120 gives
// "120".
QString ProgramSettings::SerialSourceKey(int index)
{
    return kSerialKey + QLatin1Char('\\') + QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0'));
}

void ProgramSettings::LoadLocalSettings()
{
    WriteDebugLog(QStringLiteral("Gettings WaveIn Device names"), dlProcedure);
    // The list starts over with its empty element, so a second load does not append the names
    // twice and the first device stays at index 1.
    m_waveInNames = QStringList{QString()};
    for (int i = 0; i < platform::WaveDevices::inputCount(); ++i)
        m_waveInNames << platform::WaveDevices::inputName(i);
    WriteDebugLog(QStringLiteral("Getting WaveOut Device Names"), dlProcedure);
    m_waveOutNames = QStringList{QString()};
    for (int i = 0; i < platform::WaveDevices::outputCount(); ++i)
        m_waveOutNames << platform::WaveDevices::outputName(i);

    WriteDebugLog(QStringLiteral("Load Soundcard audio format"), dlProcedure);
    m_sampleRate = readBounded(kInputQualityKey, "SampleRate", 44100, 8000, 192000);
    m_channels = qint16(readBounded(kInputQualityKey, "Channels", 2, 1, 2));
    m_invertSilences = readFlag(kCaptureKey, "InvertSilences", 0);

    bool bad = false;
    // The ratio is kept as text, unlike the other calibration values, so it is read as a string
    // and parsed.
    const QString ratioText = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCalibrationKey,
                                                         QStringLiteral("BufferRatio"), QStringLiteral("0.25"));
    m_bufferRatio = ParseBufferRatio(ratioText, &bad);
    if (bad)
        WriteDebugLog(QStringLiteral("Calibration BufferRatio \"%1\" is not usable; using 0.25").arg(ratioText.left(64)), dlProcedure);
    m_bufferReturnMultiple =
        qint16(readBounded(kCalibrationKey, "BufferReturnMultiple", 4, kMinBufferReturnMultiple, kMaxBufferReturnMultiple));
    m_gvNumBuffers = qint16(readBounded(kCalibrationKey, "GVNumBuffers", 8, kMinGVNumBuffers, kMaxGVNumBuffers));
    WriteDebugLog(QStringLiteral("Read Calibration Settings: g_fBufferRatio=%1; g_iBufferReturnMultiple=%2; g_iGVNumBuffers=%3")
                      .arg(BufferRatioText(m_bufferRatio)).arg(m_bufferReturnMultiple).arg(m_gvNumBuffers), dlProcedure);

    m_lockMonitor = readFlag(kCaptureKey, "LockMonitor", 0);
    // Both wizard flags go through their setters, so loading them also writes them back: a missing
    // UseAddLogWizard is stored as 1, and any number other than 1 becomes 0.
    setUseAddLogWizard(readFlag(kCaptureKey, "UseAddLogWizard", 1));
    setUseEditLogWizard(readFlag(kCaptureKey, "UseEditLogWizard", 0));
    m_lockOutPeriod = qint16(readBounded(kCaptureKey, "LockOutPeriod", 5, 0, 32767));

    m_monitorDevNum = qint16(readBounded(kCaptureKey, "MonitorDevNum", 0, 0, 32767));
    // Needs m_waveOutNames filled above. With two outputs the list has three elements and
    // WaveOutCount is 2, so a stored 3 turns into 0. Only the member changes; the store keeps 3.
    if (m_monitorDevNum > WaveOutCount()) {
        WriteDebugLog(QStringLiteral("MonitorDevNum %1 is beyond the %2 output devices; monitoring is off")
                          .arg(m_monitorDevNum).arg(WaveOutCount()), dlProcedure);
        m_monitorDevNum = 0;
    }
    m_monitorFlash = readFlag(kCaptureKey, "MonitorFlash", 1);
    m_monitorScanPeriod = readBounded(kCaptureKey, "MonitorScanPeriod", 5, kMinMonitorScanPeriod, kMaxMonitorScanPeriod);

    // Must come before AddShare, which takes the parent folder of m_systemDirectory.
    ReloadSystemDirectory();
    // The directory folder is only recorded as meant to be shared; nothing is shared by itself.
    NetworkShares::AddShare(QStringLiteral("Arvo Directory"), FileSystem::ParentFolder(m_systemDirectory),
                            QStringLiteral("Arvo System Directory"));

    // A stored count above 999 or below 0 gives no sources at all: 1200 reads as 0, not 999.
    m_serialSourceCount = readBounded(kSerialKey, "SourceCount", 0, 0, 999);
    m_hwPulseInterval = readBounded(kProductKey, "HWPulseInterval", 0, 0, 65535);
}

void ProgramSettings::ReloadSystemDirectory()
{
    m_systemDirectory = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("SystemDirectory"),
                                                   CaptureFolders::DefaultDirectoryFile());
}

// The member takes the new path before the write, so the result speaks only of the store.
bool ProgramSettings::setSystemDirectory(const QString& file)
{
    m_systemDirectory = file;
    return RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("SystemDirectory"), file,
                                       CaptureFolders::DefaultDirectoryFile());
}

// m_sampleRate and m_channels are left alone, so SampleRate and Channels go on reporting the
// running format. The clamps match the bounds LoadLocalSettings reads with, so a value stored here
// is accepted at the next load: 4000 is stored as 8000.
void ProgramSettings::StoreInputQualityForNextStart(qint32 sampleRate, qint16 channels)
{
    if (sampleRate != 0)
        writeLong(kInputQualityKey, "SampleRate", qBound(8000, sampleRate, 192000), 0);
    writeLong(kInputQualityKey, "Channels", qBound(1, int(channels), 2), 2);
}

// NaN and infinity give 0.25; finite values are clamped, so 50 becomes 10. Nothing is stored until
// SaveCalibration.
void ProgramSettings::setBufferRatio(double value)
{
    m_bufferRatio = float(std::isfinite(value) ? qBound(kMinBufferRatio, value, kMaxBufferRatio) : 0.25);
}

void ProgramSettings::setBufferReturnMultiple(qint32 value)
{
    m_bufferReturnMultiple = qint16(qBound(qint32(kMinBufferReturnMultiple), value, qint32(kMaxBufferReturnMultiple)));
}

void ProgramSettings::setGVNumBuffers(qint32 value)
{
    m_gvNumBuffers = qint16(qBound(qint32(kMinGVNumBuffers), value, qint32(kMaxGVNumBuffers)));
}

// Writes all three values whether or not they changed. Without this call, changes made through the
// calibration setters are lost when the object goes.
void ProgramSettings::SaveCalibration() const
{
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCalibrationKey, QStringLiteral("BufferRatio"),
                                BufferRatioText(m_bufferRatio), QStringLiteral("0.25"));
    writeLong(kCalibrationKey, "GVNumBuffers", m_gvNumBuffers, 8);
    writeLong(kCalibrationKey, "BufferReturnMultiple", m_bufferReturnMultiple, 4);
}

void ProgramSettings::setLockOutPeriod(qint32 minutes)
{
    // Clamped before the comparison, so 40000 while 32767 is already held counts as no change and
    // writes nothing.
    const qint16 value = qint16(qBound(0, minutes, 32767));
    if (value == m_lockOutPeriod)
        return;
    m_lockOutPeriod = value;
    writeLong("LockOutPeriod", value, 5);
}

void ProgramSettings::setLockMonitor(bool value)
{
    if (value == m_lockMonitor)
        return;
    m_lockMonitor = value;
    writeLong("LockMonitor", value ? 1 : 0, 0);
}

bool ProgramSettings::setMonitorDevNum(qint32 device)
{
    const qint16 value = qint16(qBound(0, device, 32767));
    m_monitorDevNum = value;
    // Compared with the store, not the member, because LoadLocalSettings may have set the member
    // to 0 while the store still names an absent device. Choosing 0 then finds 3 in the store,
    // writes 0 and returns true. A missing value reads as 0, so choosing 0 then writes nothing.
    if (readLong(kCaptureKey, "MonitorDevNum", 0) == value)
        return false;
    writeLong("MonitorDevNum", value, 0);
    return true;
}

void ProgramSettings::setMonitorFlash(bool value)
{
    m_monitorFlash = value;
    writeLong("MonitorFlash", value ? 1 : 0, 1);
}

void ProgramSettings::setSerialSourceCount(qint32 count)
{
    m_serialSourceCount = qBound(0, count, 999);
    writeLong(kSerialKey, "SourceCount", m_serialSourceCount, 0);
}

bool ProgramSettings::StoredCount::Usable() const
{
    // The kind is tested first because a Missing count also carries number 0, which would
    // otherwise pass as a real count of no logs.
    return kind == Number && number >= 0 && number <= kMaxLogCount;
}

ProgramSettings::StoredCount ProgramSettings::StoredLogCount()
{
    // Asks the store directly, since readLong would return its default for a missing value and
    // hide the difference from a stored 0.
    const std::optional<QVariant> value = platform::RegistryStore::instance().value(kCaptureKey, QStringLiteral("LogCount"));
    StoredCount count;
    if (!value)
        return count;
    // The store holds numbers (32 bits) and texts.
    if (value->typeId() == QMetaType::QString) {
        // A text is not converted, even when it holds digits: "12" is NotANumber.
        count.kind = StoredCount::NotANumber;
        return count;
    }
    count.kind = StoredCount::Number;
    count.number = value->toInt();
    return count;
}

bool ProgramSettings::StoreLogCount(qint32 count)
{
    // The clamp ensures that a count written here is Usable when read back.
    return writeLong("LogCount", qBound(0, count, kMaxLogCount), 0);
}

bool ProgramSettings::StoredClientError()
{
    return readFlag(kCaptureKey, "ClientError", 0);
}

bool ProgramSettings::StoreClientError(bool set)
{
    return writeLong("ClientError", set ? 1 : 0, 0);
}

QDateTime ProgramSettings::StoredLastUpdateNotice()
{
    const QString stored = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LastUpdateNotice"),
                                                      QStringLiteral("0"));
    // The final step keeps the date and time digits and only attaches the clock's zone, so 10:00
    // stays 10:00 and is not converted.
    QDateTime last = QDateTime::fromString(stored, Qt::ISODate);
    if (!last.isValid())
        last = QDateTime(QDate(1899, 12, 30), QTime(0, 0));   // "0" and anything unreadable: day 0
    // Stored as the clock's local time, without a zone.
    return QDateTime(last.date(), last.time(), platform::Clock::timeZone());
}

// Converted to the clock's zone before the zone is dropped from the text, which is what
// StoredLastUpdateNotice relies on. With a clock at UTC+2, 08:00 UTC is stored as 10:00:00 and
// read back as the same moment. Fractions of a second are lost.
bool ProgramSettings::StoreLastUpdateNotice(const QDateTime& modified)
{
    return RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LastUpdateNotice"),
                                       modified.toTimeZone(platform::Clock::timeZone())
                                           .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
}

QString ProgramSettings::StoredServerName(const QString& current)
{
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("ServerName"), current);
}

bool ProgramSettings::StoreServerName(const QString& name)
{
    return RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("ServerName"), name);
}

QString ProgramSettings::HelpFile()
{
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("HelpFile"), QString()).trimmed();
}

QString ProgramSettings::WebAddress(WebPage page)
{
    struct Page {
        const char* name;
        const char* fallback;
    };
    // Indexed by the WebPage value, so the rows must stay in the enum's order: Forum, Support,
    // Home.
    static constexpr Page kPages[] = {
        {"WebForumAddress", "http://www.brindle.example/forum"},
        {"WebSupportAddress", "http://www.brindle.example/support"},
        {"WebHomeAddress", "http://www.brindle.example/"},
    };
    const Page& p = kPages[int(page)];
    const QString address =
        RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCaptureKey, QLatin1String(p.name), QString()).trimmed();
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        return address;
    return QLatin1String(p.fallback);
}

QString ProgramSettings::SupportFileAddress()
{
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("SupportFileAddress"), QString())
        .trimmed();
}

qint32 ProgramSettings::SupportFileWarnMB()
{
    // The upper bound is the type's own limit, so only negative values are refused: -1 gives 10,
    // while 0 stays 0.
    return readBounded(kCaptureKey, "SupportFileWarnMB", 10, 0, std::numeric_limits<qint32>::max());
}

qint32 ProgramSettings::ShutdownConversionSeconds()
{
    // The lower bound is the -1 that means waiting for every conversion, so it passes the check;
    // -2 or 61 gives 5.
    return readBounded(kCaptureKey, "ShutdownConversionSeconds", kDefaultShutdownConversionSeconds, kWaitForEveryConversion, kMaxShutdownConversionSeconds);
}
