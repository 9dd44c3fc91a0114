// The logic of one log's window: owns the log's recorder, handles its 28 events (showing them,
// answering them or passing them to the main window through ILogControlParent), runs the record,
// automatic-start and settings buttons, and the log's DLS pass-through. The window draws its state.
#pragma once

#include "capture/engine/clogrecorder.h"
#include "capture/shell/logwindow/core/logdlspassthrough.h"
#include "platform/widgetry/sdate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CBDErr;
class ILogControlParent;
class ILogSettingsForm;

// What the window shows; every field is the state of one control.
struct LogControlDisplay {
    struct LogicItem {
        QString text;
        int index = 0;        // the log's logic line index: unit x 100 + line
        bool selected = false;
    };

    QString name;             // lblLoggerName
    QString logPath;          // lblLogPath
    QString device;           // lblRecordingDevice
    QString channelMode;      // lblChannelmode
    QString duration;         // lblRecordingDuration
    QString space;            // lblRecordingSpace
    QString dlsText;          // lblDLS
    bool dlsVisible = false;
    bool logicVisible = false;
    QList<LogicItem> logicItems;   // lstActiveHardware
    QStringList history;           // lstLogData, oldest first
    int leftLevel = 0;             // 0..100
    int rightLevel = 0;
    bool thresholdVisible = false; // picSilenceThreshold
    int thresholdPercent = 0;
    QString recordTip = QStringLiteral("Start Logging");
    QString recordPicture = QStringLiteral("enrecord");
    QString recordDisabledPicture = QStringLiteral("disrecord");
    bool recordEnabled = true;
    bool settingsEnabled = true;
    bool autostartEnabled = true;
    bool autostartChecked = false;
    bool logEnabled = false;       // chkAutostart shown; pnlLogDisabled shown otherwise
    QString statusIcon = QStringLiteral("LOG_PROBLEM");
    QString statusTip;
    QString statusTag = QStringLiteral("0");
};

class LogControl : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxHistory = 2000;
    // The silence alarm found no hardware card.
    static constexpr qint32 kNoHardwareForAlarm = qint32(0x80040005);

    explicit LogControl(QObject* parent = nullptr);
    ~LogControl() override;

    // The window has loaded: captions, the record picture and the first status.
    void Load(ILogControlParent* parentForm = nullptr);
    // The window unloads: a running log is stopped, the pass-through connection closed.
    void Unload();

    double ZIRTimeOut() const { return m_passThru.ZIRTimeOut(); }
    void setZIRTimeOut(double seconds) { m_passThru.setZIRTimeOut(seconds); }
    CLogRecorder* Logger() const { return m_oLogger.get(); }
    bool LogLocked() const { return m_logLocked; }
    qint16 logNum() const { return m_logNum; }
    // The main window numbers its window before the recorder's settings raise LogNumChange.
    void setLogNum(qint16 number) { m_logNum = number; }
    // Empties the event history and the DLS text (the main window's add-log path).
    void Clean();
    ILogControlParent* ParentForm() const { return m_parent; }
    void setParentForm(ILogControlParent* parent) { m_parent = parent; }
    ILogSettingsForm* GetSettingsForm() const;

    void BounceClearDLS(const QString& DefaultText);
    void BounceClientLogin();
    void BounceClientTerminate();
    void BounceSetDLS(const QString& DLSText);

    void SetLineActive(qint16 line, qint32 value, bool active);
    void StartVisLog();
    void StopVisLog();
    void LayoutForm();
    void SetDisplayStatus(qint32 status, const QString& text);

    // Operator actions.
    void RecordClicked();
    // The automatic-start box was pressed and released by the mouse with this new state.
    void AutostartClicked(bool ticked);
    void SettingsClicked();
    // The settings button has its roads: the log window has a parent.
    bool SettingsAvailable() const;

    const LogControlDisplay& display() const { return m_display; }
    LogDlsPassThrough& passThrough() { return m_passThru; }
    SDate lastProblemMail() const { return m_lastProblemMail; }

    // Texts of the window (the capture program's string table 3000 to 3020).
    static QString Text(int id);
    // The administrators' notice that the silence alarm has no hardware line to raise, with the
    // program's title in its subject: the log window sends it for its recorder's refusal, the main
    // window for the labelling of the alarm lines.
    static void SendNoHardwareNotice(ILogControlParent& parent);

signals:
    // Any shown state changed (the window redraws what differs).
    void displayChanged();
    // A line was added to the history (after the oldest was dropped at the limit).
    void historyAdded(const QString& line);
    void levelsChanged(int left, int right);
    void historyCleared();
    // The settings button's work begins (hourglass) and ends.
    void busyChanged(bool busy);

private:
    void wireRecorder();
    // Runs a handler; an error is written to the debug log and, unless told otherwise, the error list.
    void guarded(const char* where, const std::function<void()>& body, bool toErrorList = true);
    void onAudioRateChanged();
    void onNonFatalError(CBDErr& err);
    void onStartLogging();
    void onStopLogging();
    void onSoundCardChange(qint16 device);
    void onAudioLevel(double left, double right);
    void addHistory(const QString& text);
    void refreshSpace();
    void refreshDuration();
    void refreshDevice(qint16 device);
    void refreshSettingsEnabled();
    void changed() { emit displayChanged(); }

    std::unique_ptr<CLogRecorder> m_oLogger;
    ILogControlParent* m_parent = nullptr;   // the main window; not owned
    qint16 m_logNum = 0;
    bool m_logLocked = false;
    SDate m_lastProblemMail;
    LogDlsPassThrough m_passThru;
    LogControlDisplay m_display;
};
