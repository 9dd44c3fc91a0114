// The capture-side settings of one log input ("stream"): the link between a logger number and
// the log folder whose Arvo.ini holds everything else about that log.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class CStream : public QObject {
    Q_OBJECT
public:
    // Bits of SaveToDisk.
    enum SaveFlags : qint32 {
        SaveLogPath = 1,
        SaveInputSettings = 2,   // InputLevel, Soundcard, ChannelMode
        SaveEnabled = 8,
        SaveAutostart = 16,
        SaveNetworkPaths = 32,   // DirLogPath, AltCommentPath
        SaveChannels = 64,
    };

    explicit CStream(QObject* parent = nullptr);
    ~CStream() override;

    // The program-wide capture key, under which every Logger<N> subkey is saved.
    static QString CaptureKey();
    // The folder in which default log folders "Logger<N>" are made: "Arvo" in the user's data folder.
    static QString BaseLogPath();
    // The name under which other computers reach BaseLogPath: "//<computer>/Arvo".
    static QString BaseNetworkPath();
    static QString DefaultLogPath(qint32 logNum);
    static QString DefaultDirLogPath(qint32 logNum);

    // Logger iIndex under the capture key as the store holds it, without defaults (the start's
    // check for a damaged store): nothing when there is no such key.
    struct StoredLogger {
        bool enabled = false;       // `Enabled` is stored and not 0
        bool namesFolder = false;   // `LogPath` is stored as a text that is not blank
        QString logPath;            // that text, as stored, made clean (CleanLogPath)
    };
    static std::optional<StoredLogger> Stored(qint32 iIndex);
    // The numbers (from 1) of the Logger<N> keys under the capture key.
    static QList<qint32> StoredLoggerNumbers();

    bool Enabled() const { return m_Enabled; }
    void setEnabled(bool value);
    qint16 logNum() const { return m_logNum; }
    void setLogNum(qint16 value);
    bool AutoStart() const { return m_AutoStart; }
    void setAutoStart(bool value);
    qint16 ChannelMode() const { return m_ChannelMode; }
    void setChannelMode(qint16 value);   // RaisedError -2147221503 outside 0..2
    qint16 InputLevel() const { return m_InputLevel; }
    void setInputLevel(qint16 value);    // clamped to 0..100
    qint16 SoundCardDevNum() const { return m_SoundCardDevNum; }
    void setSoundCardDevNum(qint16 value);   // below -1 or above the wave-in count: ignored
    // The log folder, always clean (CleanLogPath): however it is given or stored.
    QString LogPath() const { return m_LogPath; }
    void setLogPath(const QString& value);
    // A folder path without "." or ".." steps or doubled separators, as its text says ("a/nosuch/../b"
    // is "a/b" whether or not "nosuch" is there; a network name "//server/share" keeps its leading
    // two): made so by its text alone, never by looking at the disk (no link is followed; the event
    // loop may do it).
    static QString CleanLogPath(const QString& path);
    qint32 SampleRate() const { return m_SampleRate; }
    void setSampleRate(qint32 value);
    qint16 Channels() const { return m_Channels; }
    void setChannels(qint16 value);
    QString Summary() const { return QString(); }

    // Public fields.
    QString DirLogPath;
    QString AltCommentsPath;
    bool Running = false;

    // Reads logger iIndex under the list key sKey (the capture key when empty). A stored channel
    // mode outside 0..2, or a number that does not fit 16 bits, fails with a RaisedError.
    bool Load(qint16 iIndex, const QString& sKey);
    void LoadDefaults();
    void SaveToDisk(qint32 eFlags);
    void SaveDefaults();
    void DeleteFromDisk();
    std::shared_ptr<CStream> Copy() const;
    void Merge(const CStream& oFrom);
    // Makes the log folder and the comments folder where they are missing; a failure is shown.
    bool SetupFolders();
    // The same folder work with no message shown, for a log's writer on another thread: the text
    // of the first failure, "" when both folders are there.
    static QString MakeFolders(const QString& logPath, const QString& altCommentsPath);
    // The box SetupFolders shows for such a failure, on the event loop: false when there was one.
    static bool FolderProblemShown(const QString& failure);

signals:
    void SoundCardChange(qint16 devNum);
    void StreamEnabled(bool enabled);
    void AutostartChange(bool bAutoStart);
    void LogPathChange(const QString& sNewPath);
    void ChannelModeChange(qint16 iMode);
    void AudioRateChanged();

private:
    QString streamKey() const;

    bool m_Enabled = false;
    qint16 m_logNum = 0;
    bool m_AutoStart = false;
    qint16 m_ChannelMode = 0;
    qint16 m_InputLevel = 0;
    qint16 m_SoundCardDevNum = 0;
    QString m_LogPath;
    qint32 m_SampleRate = 44100;
    qint16 m_Channels = 2;
};
