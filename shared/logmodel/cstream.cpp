// Stream settings of one log input, stored under Logger<N> of the capture key.
#include "shared/logmodel/cstream.h"

#include "platform/errors/raisederror.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/messageboxcodes.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Holds the settings of one log input in memory and moves them to and from the registry, in a
// subkey Logger<N> below HKEY_LOCAL_MACHINE. Load sets defaults first and then puts stored values
// through the setters, so clamping, path cleaning and change signals apply to them too. The save
// and delete calls build their key from m_logNum, which Load leaves alone, so setLogNum has to run
// before them. Registry writes that fail and numbers that do not fit throw RaisedError, whereas
// folder failures travel as text that FolderProblemShown turns into a message box.
constexpr qint32 kChannelModeError = qint32(0x80040000u + 1u);
constexpr qint32 kOverflowError = 6;

// A stored number given to a 16-bit member: out of range is an overflow, as the member cannot hold it.
qint16 toInteger(qint32 value, const QString& name)
{
    // Both ends of the range pass: 32767 is accepted and 32768 throws. Without the check the cast
    // below would turn a stored 65537 into 1, which looks like a valid setting.
    if (value < -32768 || value > 32767)
        throw RaisedError(kOverflowError, QStringLiteral("StreamInfo.Load"),
                          QStringLiteral("Overflow (%1 = %2)").arg(name).arg(value));
    return qint16(value);
}

// Throws at the first write that reports failure, so a save stops there and the values written
// before it stay in the registry.
void checkWrite(bool ok, const QString& key)
{
    if (!ok)
        throw RaisedError(75, QStringLiteral("StreamInfo.SaveToDisk"),
                          QStringLiteral("Could not write the settings under %1").arg(key));
}

}  // namespace

// Only logs; the members keep their initial values from the header, so the log path is empty until
// LoadDefaults, setLogNum or a setter fills it.
CStream::CStream(QObject* parent) : QObject(parent)
{
    WriteDebugLog(QStringLiteral("Start CStream::Initialise"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CStream::Initialise"), dlProcedure, 2);
}

CStream::~CStream()
{
    WriteDebugLog(QStringLiteral("Start CStream::Terminate"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CStream::Terminate"), dlProcedure, 2);
}

QString CStream::CaptureKey()
{
    return SettingsKeys::kCaptureKey;
}

QString CStream::BaseLogPath()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data) + QStringLiteral("/Arvo");
}

QString CStream::BaseNetworkPath()
{
    return QStringLiteral("//") + SystemInformation::ComputerName() + QStringLiteral("/Arvo");
}

QString CStream::DefaultLogPath(qint32 logNum)
{
    return BaseLogPath() + QStringLiteral("/Logger") + QString::number(logNum);
}

QString CStream::DefaultDirLogPath(qint32 logNum)
{
    return BaseNetworkPath() + QStringLiteral("/Logger") + QString::number(logNum);
}

std::optional<CStream::StoredLogger> CStream::Stored(qint32 iIndex)
{
    const platform::RegistryStore& store = platform::RegistryStore::instance();
    const QString key = CaptureKey() + QStringLiteral("\\Logger") + QString::number(iIndex);
    if (!store.keyExists(key))
        return std::nullopt;
    StoredLogger logger;
    const std::optional<QVariant> enabled = store.value(key, QStringLiteral("Enabled"));
    // A missing value counts as disabled, and any number but 0 as enabled, which includes the -1
    // that SaveToDisk writes for true.
    logger.enabled = enabled && enabled->toInt() != 0;
    const std::optional<QVariant> path = store.value(key, QStringLiteral("LogPath"));
    // The type is checked because a stored number would also convert to text: 5 would pass as a
    // folder named "5". Trimming serves the blank test only; the path itself keeps its spaces.
    logger.namesFolder = path && path->typeId() == QMetaType::QString && !path->toString().trimmed().isEmpty();
    if (logger.namesFolder)
        logger.logPath = CleanLogPath(path->toString());
    return logger;
}

QList<qint32> CStream::StoredLoggerNumbers()
{
    QList<qint32> numbers;
    for (const QString& key : platform::RegistryStore::instance().subKeys(CaptureKey())) {
        bool number = false;
        // Six is the length of "Logger", so "Logger12" gives 12. "LoggerX" and keys with another
        // beginning leave the flag false, and the test below also drops "Logger0".
        const qint32 n = key.startsWith(QLatin1String("Logger"), Qt::CaseInsensitive) ? key.mid(6).toInt(&number) : 0;
        if (number && n >= 1)
            numbers << n;
    }
    return numbers;
}

void CStream::setEnabled(bool value)
{
    // Stored before the signal, so a handler that asks Enabled() gets the new value. The signal
    // goes out even when nothing changed.
    m_Enabled = value;
    emit StreamEnabled(value);
}

void CStream::setLogNum(qint16 value)
{
    m_logNum = value;
    // Defaults built for logger 0 follow the new number; a folder of the log's own stays.
    if (m_LogPath.isEmpty() || m_LogPath.right(7) == QLatin1String("Logger0")) {
        // Only a path ending in Logger0 or an empty one gets here: going from 0 to 3 moves the
        // folder to Logger3, but a later change from 3 to 5 leaves Logger3 in place.
        m_LogPath = DefaultLogPath(value);
        DirLogPath = DefaultDirLogPath(value);
        // The device number is capped at the wave-in count, so logger 3 on a machine with 2 inputs
        // gets 2. The members are set directly here, so neither SoundCardChange nor LogPathChange
        // is sent.
        m_SoundCardDevNum = qint16(GeneralUtilities::MinLong(value, platform::WaveDevices::inputCount()));
    }
}

void CStream::setAutoStart(bool value)
{
    m_AutoStart = value;
    emit AutostartChange(value);
}

void CStream::setChannelMode(qint16 value)
{
    // Checked before the assignment, so a refused mode leaves the old one in force and sends no
    // signal.
    if (value < 0 || value > 2)
        throw RaisedError(kChannelModeError, QStringLiteral("StreamInfo.ChannelMode"),
                          QStringLiteral("Channel Mode %1 is not valid!").arg(value));
    m_ChannelMode = value;
    emit ChannelModeChange(value);
}

void CStream::setInputLevel(qint16 value)
{
    m_InputLevel = value < 0 ? qint16(0) : (value > 100 ? qint16(100) : value);
}

void CStream::setSoundCardDevNum(qint16 value)
{
    // The count itself is accepted as well: with 2 inputs the values -1 to 2 pass and 3 is ignored
    // without an error.
    const int devices = platform::WaveDevices::inputCount();
    if (value < -1 || value > devices)
        return;
    // Repeating a positive number is silent, while repeating 0 or -1 still sends SoundCardChange.
    if (value == m_SoundCardDevNum && value > 0)
        return;
    m_SoundCardDevNum = value;
    emit SoundCardChange(value);
}

QString CStream::CleanLogPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString clean = QDir::cleanPath(path);
    // A network name ("//server/share/...") keeps the two separators it begins with.
    const bool network = path.startsWith(QLatin1String("//")) && !path.startsWith(QLatin1String("///"));
    // Cleaning can fold the leading pair into one separator, so one is put back: "//server/share/"
    // may become "/server/share" and ends as "//server/share". A path with three leading
    // separators is not taken for a network name.
    return network && !clean.startsWith(QLatin1String("//")) ? QLatin1Char('/') + clean : clean;
}

void CStream::setLogPath(const QString& value)
{
    m_LogPath = CleanLogPath(value);
    // Listeners receive the cleaned path, which can differ from the text passed in.
    emit LogPathChange(m_LogPath);
}

void CStream::setSampleRate(qint32 value)
{
    m_SampleRate = value;
    // The signal carries no value and is shared with setChannels, so a listener has to read both
    // SampleRate() and Channels().
    emit AudioRateChanged();
}

void CStream::setChannels(qint16 value)
{
    m_Channels = value;
    emit AudioRateChanged();
}

QString CStream::streamKey() const
{
    return CaptureKey() + QStringLiteral("\\Logger") + QString::number(m_logNum);
}

void CStream::LoadDefaults()
{
    m_AutoStart = true;
    m_ChannelMode = 2;
    m_InputLevel = 50;
    m_SoundCardDevNum = 0;
    // The one default set through its setter, so StreamEnabled(false) is sent here; the other
    // members change silently.
    setEnabled(false);
    // Built from m_logNum, not from the index given to Load. An object still numbered 0 gets
    // Logger0, which a later setLogNum replaces.
    m_LogPath = DefaultLogPath(m_logNum);
    DirLogPath = DefaultDirLogPath(m_logNum);
    AltCommentsPath.clear();
    m_SampleRate = 44100;
    m_Channels = 2;
}

bool CStream::Load(qint16 iIndex, const QString& sKey)
{
    const QString key = (sKey.isEmpty() ? CaptureKey() : sKey) + QStringLiteral("\\Logger") + QString::number(iIndex);
    // Has to come before the reads, because most of them pass the current member as the fallback
    // for a missing value; otherwise settings from an earlier Load would show through.
    LoadDefaults();

    setLogPath(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("LogPath"), m_LogPath));
    DirLogPath = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("DirLogPath"), DirLogPath);
    AltCommentsPath = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("AltCommentPath"),
                                                 AltCommentsPath);
    // Truth values are stored as -1 and 0, and a missing Autostart reads as true.
    setAutoStart(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Autostart"), -1) != 0);
    setInputLevel(toInteger(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("InputLevel"),
                                                     m_InputLevel), QStringLiteral("InputLevel")));
    // The setter ignores a card number above the present device count, so a stored 5 on a machine
    // with 2 inputs leaves the default 0.
    setSoundCardDevNum(toInteger(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Soundcard"),
                                                          m_SoundCardDevNum), QStringLiteral("Soundcard")));
    setEnabled(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Enabled"), m_Enabled ? -1 : 0) != 0);
    // This sends AudioRateChanged while the channel count is still the default 2; the stored pair
    // is complete only at the second signal, from setChannels below.
    setSampleRate(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("SampleRate"), m_SampleRate));
    setChannels(toInteger(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Channels"), m_Channels),
                          QStringLiteral("Channels")));
    // A missing value reads as 0 here, not as the 2 set by LoadDefaults. A bad mode throws after
    // the settings above have already been replaced.
    setChannelMode(toInteger(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("ChannelMode"), 0),
                             QStringLiteral("ChannelMode")));
    return true;
}

void CStream::SaveToDisk(qint32 eFlags)
{
    const QString key = streamKey();
    const auto writeLong = [&key](const char* name, qint32 value) {
        checkWrite(RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name), value), key);
    };
    const auto writeString = [&key](const char* name, const QString& value) {
        checkWrite(RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name), value), key);
    };
    // The bits are tested independently, so 9 writes Enabled and then LogPath and leaves the other
    // values as they are.
    if (eFlags & SaveAutostart)
        writeLong("Autostart", m_AutoStart ? -1 : 0);
    if (eFlags & SaveEnabled)
        writeLong("Enabled", m_Enabled ? -1 : 0);
    if (eFlags & SaveLogPath)
        writeString("LogPath", m_LogPath);
    if (eFlags & SaveNetworkPaths) {
        writeString("DirLogPath", DirLogPath);
        writeString("AltCommentPath", AltCommentsPath);
    }
    if (eFlags & SaveInputSettings) {
        writeLong("InputLevel", m_InputLevel);
        writeLong("Soundcard", m_SoundCardDevNum);
        writeLong("ChannelMode", m_ChannelMode);
    }
    if (eFlags & SaveChannels)
        writeLong("Channels", m_Channels);
}

// Writes default values to the registry without touching the members, so this object keeps its
// settings until the next Load. The literals repeat those in LoadDefaults and have to be changed
// together with them.
void CStream::SaveDefaults()
{
    const QString key = streamKey();
    const auto writeLong = [&key](const char* name, qint32 value) {
        checkWrite(RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name), value), key);
    };
    const auto writeString = [&key](const char* name, const QString& value) {
        checkWrite(RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name), value), key);
    };
    writeString("LogPath", DefaultLogPath(m_logNum));
    writeString("DirLogPath", DefaultDirLogPath(m_logNum));
    writeString("AltCommentPath", QString());
    writeLong("Autostart", -1);
    writeLong("InputLevel", 50);
    writeLong("Soundcard", 0);
    writeLong("Enabled", 0);
    writeLong("ChannelMode", 2);
}

void CStream::DeleteFromDisk()
{
    const QString key = streamKey();
    if (!RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, key))
        throw RaisedError(75, QStringLiteral("StreamInfo.DeleteFromDisk"),
                          QStringLiteral("Could not delete %1").arg(key));
}

std::shared_ptr<CStream> CStream::Copy() const
{
    // The copy has no parent and keeps logger number 0, so its saves go to Logger0 until setLogNum
    // is called.
    auto copy = std::make_shared<CStream>();
    copy->setAutoStart(m_AutoStart);
    copy->setChannelMode(m_ChannelMode);
    copy->setInputLevel(m_InputLevel);
    copy->setSoundCardDevNum(m_SoundCardDevNum);
    copy->setEnabled(m_Enabled);
    copy->setLogPath(m_LogPath);
    copy->DirLogPath = DirLogPath;
    copy->AltCommentsPath = AltCommentsPath;
    copy->Running = Running;
    return copy;
}

void CStream::Merge(const CStream& oFrom)
{
    // Going through the setters tells this object's listeners about the new values. The logger
    // number is not taken over, so later saves still go to this object's own key.
    setAutoStart(oFrom.m_AutoStart);
    setChannelMode(oFrom.m_ChannelMode);
    setChannels(oFrom.m_Channels);
    setInputLevel(oFrom.m_InputLevel);
    setSoundCardDevNum(oFrom.m_SoundCardDevNum);
    setEnabled(oFrom.m_Enabled);
    setLogPath(oFrom.m_LogPath);
    DirLogPath = oFrom.DirLogPath;
    AltCommentsPath = oFrom.AltCommentsPath;
    Running = oFrom.Running;
}

bool CStream::SetupFolders()
{
    return FolderProblemShown(MakeFolders(m_LogPath, AltCommentsPath));
}

bool CStream::FolderProblemShown(const QString& failure)
{
    if (failure.isEmpty())
        return true;
    GeneralUtilities::CustomMessageBox(failure, {QStringLiteral("default:OK")}, QCoreApplication::applicationName(),
                                       vbCritical | vbSystemModal);
    return false;
}

QString CStream::MakeFolders(const QString& logPath, const QString& altCommentsPath)
{
    // Creation is tried only when the folder is missing. If it fails although something exists at
    // that path, the name belongs to a non-folder, and the message says so. This failure returns
    // before the comments folder is tried.
    if (!FileSystem::FolderExists(logPath) && !FileSystem::CreateFolder(logPath, -1)) {
        const QString why = QFileInfo::exists(logPath) ? QStringLiteral("not a folder") : QString();
        return QStringLiteral("Could not create the LOG folder in : ") + logPath + QStringLiteral("\n Error:") + why;
    }
    // The comments folder is optional: an empty path skips the step and counts as success.
    if (!altCommentsPath.isEmpty() && !FileSystem::FolderExists(altCommentsPath) &&
        !FileSystem::CreateFolder(altCommentsPath, -1)) {
        const QString why = QFileInfo::exists(altCommentsPath) ? QStringLiteral("not a folder") : QString();
        return QStringLiteral("Could not create Alternate Comments folder in: ") + altCommentsPath +
               QStringLiteral(" Error:") + why;
    }
    return QString();
}
