// The settings of one log: outputs, storage periods, logic lines, serial sources, silence and ZIR
// settings, the recorded range; the log folder's Arvo.ini, the names of its folders and files, action
// points and the per-hour action log.
#pragma once

#include "platform/widgetry/sdate.h"
#include "shared/logtypes/cloginfo.h"
#include "shared/logtypes/iavsettingscallback.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CComment;
class CHardwareLine;
class CSerial;
class SettingsFileWatch;
class ClogPeriods;

class CLog : public QObject, public IAVSettingsCallback {
    Q_OBJECT
    friend class LogSettingList;   // the one list of the settings file's values
public:
    static constexpr int kHardwareLineCount = 300;
    static constexpr int kCommentCount = 4;
    static constexpr qint32 kMaxOutputs = 26;        // one letter each, a to z
    static constexpr qint32 kMaxSerialSources = 999; // three-digit key numbers
    static constexpr qint32 errInvalidOutputCount = qint32(0x80042328);
    static constexpr qint32 errMergeStatus = qint32(0x80042710);
    static constexpr qint32 errNotAudioFile = qint32(0x80040002);

    explicit CLog(QObject* parent = nullptr);
    ~CLog() override;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Public fields, read and written directly by other components.
    QString description;
    QString SchedulerLogFileName = QStringLiteral("YYMMDD.LOG");
    QString SAEmailAddress;
    bool ZIRPassThru = false;
    QString ZIRPassServiceName;
    QString ZIRPassServicePassword;
    QString ZIRServiceName;
    bool AllowClientAccess = false;
    qint32 MinAllowedLog = 1008;
    qint32 MaxAllowedLog = 1008;
    CLogInfo FirstLog;
    CLogInfo LastLog;

    // Outputs. A count below 1 raises errInvalidOutputCount; above kMaxOutputs is capped (debug line).
    qint32 OutputFormatCount() const { return m_outputCount; }
    void setOutputFormatCount(qint32 count);
    QString OutputFormatName(int OutputNum) const;   // 1-based

    bool ZIREnabled() const { return m_zirEnabled; }
    void setZIREnabled(bool enabled);
    QString Name() const { return m_name; }
    void setName(const QString& name);
    QString GUID() const { return m_guid; }
    QString AltCommentLoc() const { return m_altCommentLoc; }
    void setAltCommentLoc(const QString& folder) { m_altCommentLoc = folder; }
    qint16 logNum() const { return m_logNum; }
    void setlogNum(qint16 number);
    void setLogNum(qint16 number) { setlogNum(number); }
    void Clear();

    // Logic line index 0..299; outside gives no object (get) or is ignored (set).
    std::shared_ptr<CHardwareLine> HardwareLines(int LineNo);
    void setHardwareLines(int LineNo, std::shared_ptr<CHardwareLine> line);

    bool SilenceAlarm() const { return m_silenceAlarm; }
    void setSilenceAlarm(bool on);
    bool SAHWLine() const { return m_saHwLine; }
    void setSAHWLine(bool on);
    qint16 SDThreshold() const { return m_sdThreshold; }
    qint16 setSDThreshold(int value);   // clamps to 0..100, returns the stored value
    qint16 SDPeriod() const { return m_sdPeriod; }
    qint16 setSDPeriod(int value);      // clamps to 0..600
    qint32 SAEmailType() const { return m_saEmailType; }
    void setSAEmailType(qint32 value);  // a negative value is ignored (the event is still raised)

    // Seconds of a segment: the one length that both the recorder's boundaries and the file names
    // follow. The count divides the hour, so every segment lasts the same (a count of 0 becomes 60).
    qint16 LogSegmentLength() const;
    qint16 NumLogSegmentsPerHour() const { return m_segmentsPerHour; }
    // Clamps to 1..120; a count that does not divide the hour is refused (the count stays). Returns
    // the stored value.
    qint16 setNumLogSegmentsPerHour(int value);
    // The segment counts a log is set up with (the settings dialog and the wizard offer them), and
    // the text that says so when another count is met.
    static bool IsOfferedSegmentCount(int segmentsPerHour);
    static QString OfferedSegmentCountsText();
    // The counts a log records with: 1 to 120 an hour, each segment a whole number of seconds (the
    // count divides 3600). A settings file may hold any of them; LoadLog refuses the others.
    static bool IsWholeSecondSegmentCount(int segmentsPerHour);
    static QString WholeSecondSegmentCountsText();

    // Where a program hears of what LoadLog refused in a log's settings file (a segment count that
    // does not divide the hour): the log, the folder it was loaded from and the refusal. The
    // capture program puts it in its error list and the log's action log; without one the
    // refusal is in the debug log only.
    using RefusalReporter = std::function<void(const CLog& log, const QString& LogPath, const QString& refusal)>;
    static void SetRefusalReporter(RefusalReporter reporter);

    // Output FormatNum, 0-based; outside the list raises error 9 (subscript out of range).
    std::shared_ptr<ClogPeriods> AudioFormat(int FormatNum) const;
    void setAudioFormat(int FormatNum, std::shared_ptr<ClogPeriods> output);

    // Negative hours become 0; each setter returns the stored value and raises PeriodChange.
    qint32 DeleteHours() const { return m_deleteHours; }
    qint32 setDeleteHours(qint32 hours);
    qint32 ArchiveHours() const { return m_archiveHours; }
    qint32 setArchiveHours(qint32 hours);
    qint32 StandardHours() const { return m_standardHours; }
    qint32 setStandardHours(qint32 hours);

    // Index clamped to 0..3; no object before LoadDefaults made them.
    std::shared_ptr<CComment> Comments(int index) const;

    qint16 HWLinesChecked() const { return m_hwLinesChecked; }
    qint16 setHWLinesChecked(int value);   // clamps to 0..300
    qint16 SAHWLinePeriod() const { return m_saHwLinePeriod; }
    qint16 setSAHWLinePeriod(int value);   // clamps to 1..3600

    QString ZIRServicePassword() const { return m_zirServicePassword; }
    void setZIRServicePassword(const QString& password);
    QString ZIRPassIPAddr() const { return m_zirPassIpAddr; }
    void setZIRPassIPAddr(const QString& address) { m_zirPassIpAddr = address; }

    bool SilenceDetect() const { return m_silenceDetect; }
    void setSilenceDetect(bool on);
    bool InvertSilences() const { return m_invertSilences; }
    void setInvertSilences(bool on) { m_invertSilences = on; }
    // The folder's mark in its settings file: set once the settings dialog has stored the log's
    // settings there, cleared when the log leaves the folder (moved away, deleted). Saved alone
    // (SaveValueLater), never with the groups.
    bool FolderActive() const { return m_folderActive; }
    // Whether the settings file carries the mark. Reads the file: for a log's writer.
    static bool FolderActiveIn(const QString& file);
    void setFolderActive(bool on) { m_folderActive = on; }
    qint32 SDMode() const { return m_sdMode; }
    void setSDMode(qint32 mode);

    // Serial sources 1..SerialCount; the count is capped to 0..kMaxSerialSources (debug line).
    qint32 SerialCount() const { return qint32(m_serials.size()); }
    void setSerialCount(qint32 count);
    std::shared_ptr<CSerial> Serial(int index) const;   // 1-based; outside raises error 9
    void setSerial(int index, std::shared_ptr<CSerial> source);

    // A new log with these settings. Logic lines, serial sources and outputs are copies, so editing
    // the copy never reaches this log. Bit 4 also copies the GUID.
    std::shared_ptr<CLog> Copy(qint32 eCopyType = 0) const;
    void LoadDefaults(qint32 LoadType);
    // Bit 4 the GUID, bit 2 every other setting (as copies); bit 1 raises errMergeStatus afterwards.
    void Merge(qint32 eCopyType, const CLog& oFromLog);

    // Arvo.ini of the log folder. Loading never raises: failures become debug lines.
    bool LoadLog(const QString& LogPath, qint32 LoadFlags);
    // LoadLog(LogPath, LogSettings::All) in two halves, for a settings file on a disk that may
    // stall. LoadCopy (on this log's thread) makes a log that starts as a load of this one starts
    // (its number and output count); the caller has LoadLog run on it elsewhere (a log's writer),
    // which touches nothing of this log and keeps what it refuses instead of telling it.
    // TakeLoaded(copy, loaded) then sets this log, back on its thread, as that LoadLog would have
    // set it, with the same kinds of event (each group's once), and tells the refusals kept.
    // loaded: what LoadLog returned.
    // A LoadCopy's LoadLog takes nothing from a damaged file (SettingsFileDamage): it returns
    // false, and LoadDamage says why; TakeLoaded is not for such a copy (the log is to wait).
    std::shared_ptr<CLog> LoadCopy() const;
    void TakeLoaded(const CLog& copy, bool loaded);
    QString LoadDamage() const { return m_loadDamage; }
    // A log that must never act on defaults (the log processor's): its LoadLog refuses a damaged
    // file as a LoadCopy's does.
    void RefuseDamagedFile() { m_refusesDamage = true; }
    // Why the settings file in LogPath is no log's settings, empty when it is sound or not there
    // (a file that cannot be read says so too). Every settings file this system writes is text
    // that names the log in [General] (the first group written, by every save that makes a file)
    // and holds [LogicLines] (written after every other group by the settings dialog and the setup
    // wizard) or [AvailableLogs] (written last, whenever the log records): an empty file, one that
    // is no text, or one without them (cut short, or no log's) is damaged. Reads the file: for a
    // log's writer, never the event loop.
    static QString SettingsFileDamage(const QString& LogPath);
    void LoadFirstLastLog(const QString& LogPath);
    void SaveLogDefaults(const QString& LogPath, const CLog& oLog, qint32 eSaveFlags);
    // Writes the sections of the bits; false when some part could not be written. Never raises.
    bool SaveLog(const QString& LogPath, qint32 eSaveFlags);
    // SaveLog of the bits with the values as they are now, for a writer on another thread: the
    // call touches neither the disk nor, later, this object.
    std::function<bool()> SaveLater(const QString& LogPath, qint32 eSaveFlags) const;
    // SaveLog of the first or the last position (LogSettings::FirstLog or LastLog) as it is now,
    // for a writer on another thread: the call touches nothing of this object.
    std::function<bool()> SavePositionLater(const QString& LogPath, qint32 eSaveFlag) const;
    // SaveLog of LogSettings::General as it is now, for a writer on another thread.
    std::function<bool()> SaveGeneralLater(const QString& LogPath) const;
    // One value of the list alone (the silence detection's Inverted, the folder's Active mark) as
    // it is now, written later into a settings file that is there (never one made by it): false
    // when there is none or it was not written.
    std::function<bool()> SaveValueLater(const QString& LogPath, const QString& section, const QString& key) const;
    std::function<bool()> SaveFolderActiveLater(const QString& LogPath) const;
    // A settings file that holds passwords closed to others (its owner's alone), for a writer on
    // another thread to do later; false when it holds some and cannot be closed.
    static std::function<bool()> KeepPrivateLater(const QString& LogPath, std::shared_ptr<SettingsFileWatch> watch = {});
    // A log recording from its loaded settings file has every later save (SaveLog and the Later
    // forms) ask the watch first: a file damaged meanwhile is not written into (the save is false).
    // Not passed on by Copy, Merge or LoadCopy.
    void WatchSettingsFile(std::shared_ptr<SettingsFileWatch> watch) { m_settingsWatch = std::move(watch); }
    const std::shared_ptr<SettingsFileWatch>& SettingsWatch() const { return m_settingsWatch; }
    // The settings file of a log folder as it exists (any case of its name), else LogPath/Arvo.ini.
    static QString SettingsFilePath(const QString& LogPath);

    // Names inside the log folder (relative, '/' separated); none touches the disk.
    QString GetDateFolderLI(const CLogInfo& loginf) const;
    QString GetDateFolder(qint32 iDate) const;
    QString GetHourFolderLI(const CLogInfo& loginf) const;
    QString GetHourFolder(qint32 iDate, qint16 iHour) const;
    QString GetHourFolderSD(const SDate& sdFile) const;
    QString GetBaseFileNameSD(const SDate& sdFile) const;
    QString GetBaseFileNameLI(const CLogInfo& loginf) const;
    QString GetBaseFileName(qint16 iHour, qint16 iSegment) const;
    QString GetHourFileNameLI(const CLogInfo& loginf) const;
    QString GetHourFileNameSD(const SDate& sdFile) const;
    QString GetHourFileName(qint16 iHour) const;
    // The hour that a path lies in (segment 0), or no object.
    std::shared_ptr<CLogInfo> GetLIFromFileName(const QString& sFileName) const;
    qint32 GetDayFromSerial(const QString& sSerial) const;
    // The segment whose base name within the hour is mmss (e.g. "0330"); -1 when no segment has it.
    qint16 GetSegmentFromBaseName(const QString& sMinSec) const;

    // Rewrite one action point of an hour information file unless it holds "-1" or is missing.
    void SetStandardPoint(const QString& Filename, const CLogInfo* oLogInf, const CLogInfo* oStandardPoint) const;
    void SetArchivePoint(const QString& Filename, const CLogInfo* oLogInf, const CLogInfo* oArchivePoint) const;
    void SetDeletePoint(const QString& Filename, const CLogInfo* oLogInf, const CLogInfo* oDeletePoint) const;

    // Appends "hh:nn:ss text" to the action log of the current hour; nothing when the log folder is missing.
    void AddToServerLog(const QString& Path, const QString& chEvent, const QString& FileQualifier = QString()) const;
    // The same line with its time and its hour's file taken now, for a writer on another thread to
    // append later: the call touches neither the disk nor, later, this object. With makeHourFolder
    // the line's hour folder is made when it is not there yet (the recorder's lines at an hour's
    // start come before its first segment's files), as a segment's files make it.
    std::function<void()> AddToServerLogLater(const QString& Path, const QString& chEvent,
                                              const QString& FileQualifier = QString(),
                                              bool makeHourFolder = false) const;
    // 0-based output of a segment audio file; raises errNotAudioFile for other names.
    qint16 GetAudioFileOutputNum(const QString& Filename) const;

    // Bytes all outputs take for storage period Period over iPeriodLength hours (0: the period's own length).
    double GetPeriodSize(int Period, qint32 iPeriodLength) const;

    void Terminate();

    void SettingsChange(const QString& SettingType, const QString& Setting, const QVariant& vOld,
                        const QVariant& vNew) override;

signals:
    void NameChange(const QString& sName);
    void LogNumChange(qint16 iNum);
    void LogEnabled(bool bEnabled);
    void HardwareLoggingChange();
    void ZIRLoggingChange();
    void ZIRPasswordChange();
    void SilenceLoggingChange();
    void AudioQualityChange();
    void PeriodChange();
    void LoadDefaultHardware(int iLineNo, std::shared_ptr<CHardwareLine> oLine);
    void LoadDefaultSerial();
    void SerialChange();

private:
    // A group of the settings file with its values as they were when it was made, written later
    // into the file (closed: the file is its owner's alone).
    using SettingsGroup = std::function<bool(const QString& file, bool closed)>;
    SettingsGroup positionGroup(bool first) const;
    SettingsGroup generalGroup() const;
    std::shared_ptr<CHardwareLine> copyLine(const CHardwareLine& line);
    // Sets the value stored under key in section as LoadLog reads it (nothing for another key).
    void loadValue(const QString& section, const QString& key, const QString& value);
    void readGeneral(const QString& file);
    void readLogSettings(const QString& LogPath, const QString& file);
    void readFormats(const QString& file);
    void readSilence(const QString& file);
    void readZir(const QString& file);
    void readLogicLines(const QString& file);
    void readSerial(const QString& file);
    CLogInfo readPosition(const QString& file, const QString& key) const;
    QString positionText(const CLogInfo& position) const;
    void setActionPoint(const QString& Filename, const QString& key, const CLogInfo* point) const;

    QString m_name;
    QString m_guid;
    QString m_altCommentLoc;
    qint16 m_logNum = 0;
    qint32 m_outputCount = 1;
    std::vector<std::shared_ptr<ClogPeriods>> m_outputs;
    std::array<std::shared_ptr<CHardwareLine>, kHardwareLineCount> m_lines;
    std::vector<std::shared_ptr<CSerial>> m_serials;
    std::array<std::shared_ptr<CComment>, kCommentCount> m_comments;
    bool m_zirEnabled = false;
    QString m_zirServicePassword;
    QString m_zirPassIpAddr;
    bool m_silenceAlarm = false;
    bool m_saHwLine = false;
    qint16 m_sdThreshold = 0;
    qint16 m_sdPeriod = 0;
    qint32 m_saEmailType = 0;
    mutable qint16 m_segmentsPerHour = 0;   // 0 until set; becomes 60 when the length is first read
    qint32 m_deleteHours = 0;
    qint32 m_archiveHours = 0;
    qint32 m_standardHours = 0;
    qint16 m_hwLinesChecked = 0;
    qint16 m_saHwLinePeriod = 0;
    bool m_silenceDetect = false;
    bool m_invertSilences = false;
    bool m_folderActive = false;
    qint32 m_sdMode = 0;
    bool m_loadingLines = false;
    // A LoadCopy: refusals are kept here (the log's path and the refusal) for TakeLoaded to tell.
    bool m_keepsRefusals = false;
    std::vector<std::pair<QString, QString>> m_keptRefusals;
    bool m_refusesDamage = false;   // a LoadCopy: a damaged file is not loaded (m_loadDamage says why)
    QString m_loadDamage;
    bool m_loadNamedPassword = false;
    std::shared_ptr<SettingsFileWatch> m_settingsWatch;
};
