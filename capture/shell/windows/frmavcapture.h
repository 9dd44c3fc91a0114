// The capture program's main window: the frame of the log windows. Its load brings the system up
// in order, a close is refused while the system is locked or confirmed while logs record, and its
// unload shuts everything down in order, telling the log processor. Its other jobs have classes of
// their own: the menu bar's host (mainmenuhost.h), the services (mainservices.h), the serial sources
// (serialsourceset.h), the lock (mainwindowlock.h) and the status bar (mainstatusbar.h).
#pragma once

#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/core/mainwindowplace.h"
#include "capture/shell/logwindow/core/ilogcontrolparent.h"
#include "capture/shell/windows/mainmenuhost.h"
#include "capture/shell/windows/mainwindowhooks.h"
#include "shared/logtypes/messageguid.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace LogWindowLayout {
class LayoutScale;
}

class CBDErr;
class CLog;
class CLogRecorder;
class ConversionQueue;
class CStream;
class RaisedError;
class ErrorList;
class MessageHandler;
class ProgramSettings;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class SystemLock;
class frmErrMsg;

class AudioEngine;
class CSerialSource;
class bdSerial;
class DlsHost;
class FrmHardwareManager;
class HardwareManager;
class Housekeeping;
class LiveMonitor;
class LogControl;
class MainMenus;
class MainServices;
class MainStatusBar;
class MainWindowLock;
class SerialSourceSet;
class MonitorPanel;
class frmZIRLog;

class frmAVCapture : public QMainWindow, public ILogControlParent {
    Q_OBJECT
public:
    // Why the window is asked to close: the operator (or code), the system's end of session or
    // the service manager's termination signal, the task manager. The last two are never refused.
    enum class UnloadMode { Operator = 0, Code = 1, SystemShutdown = 2, TaskManager = 3 };

    // The hooks are the program's (ProgramHooks, made by CaptureProgram) and outlive the window.
    // settings: the program's settings, loaded with the window and kept by the program.
    frmAVCapture(MainWindowHooks& hooks, ProgramSettings& settings, QWidget* parent = nullptr);
    ~frmAVCapture() override;

    // The load order of the whole system; false when it failed (LoadFail).
    bool Load();
    bool LoadFail() const { return m_loadFail; }

    // A close request; true when the window has unloaded. The system's close (SystemShutdown,
    // TaskManager) that comes while the operator's exit waits for the conversions cuts that
    // wait short.
    bool RequestClose(UnloadMode mode);
    // The unload sequence (also after a failed load). The conversions of the logs' last segments:
    // the operator's exit waits for them, showing their progress (ClosingConversions); the
    // system's close gives the running one ProgramSettings::ShutdownConversionSeconds and leaves
    // the rest, as WAVs, for the next start's recovery.
    void Unload();
    // A system close that waits for every conversion (the simulated run's end, whose benchmarks
    // and tests take the converted files); a termination signal during it still cuts it short.
    bool CloseWaitingForConversions();
    bool isUnloaded() const { return m_unloaded; }

    LogWindowList& Logs() { return m_logs; }
    ProgramSettings& Settings() { return m_settings; }
    ErrorList& Errors();
    MessageHandler* MsgHandler() const { return m_msgHandler.get(); }
    SystemLock& Lock() const { return *m_lock; }
    QMdiArea* mdiArea() const { return m_mdi; }
    frmErrMsg* ErrorWindow();

    void ShowError(const QString& description);

    // The log window parent contract.
    void DisplayError(CBDErr& oErr) override;
    bool AddNewLog(qint16 iLogNum, bool bReadFromDisk, bool bDisplaySettings) override;
    QWidget* Form() override { return this; }
    void ZIRAddService(const QString& ZIRServiceName, const QString& ZIRServicePassword, const QString& DefaultText) override;
    void ZIRRemoveService(const QString& LogName) override;
    void ZIRUpdateSettings() override;
    void ZIRChangeServicePassword(const QString& ZIRServiceName, const QString& ZIRServicePassword) override;
    qint32 AudioEngineBufferLength(qint32 iSoundDevice) override;
    qint32 AudioEngineSampleRate(qint32 iSoundDevice) override;
    qint16 AudioEngineChannels(qint32 iSoundDevice) override;
    void NotifyAdmin(const QString& Title, const QString& Msg, const QString& Recipient = QString()) override;
    void UpdateMonitorList() override;
    void AudioEngineRegisterLog(qint16 loggerNum, qint16 scardDevNum) override;
    void AudioEngineUnRegisterLog(qint16 loggerNum) override;
    void FillMonitorBuffer(qint16 iLogNum, const void* pBuffer, qint32 sBuffer) override;
    WaveFormatRecord RecordFormat() const override;
    QStringList WaveInDeviceNames() const override;
    bool SystemLocked() const override;
    bool ProgramClosing() const override;
    void NoteActivity() override;
    bool UseEditLogWizard() const override;
    QString ProgramTitle() const override;
    bool LengthCheckDisabled() const override;
    void ShowErrorText(const QString& text) override;
    ConversionQueue* Conversions() override { return m_conversions.get(); }
    ILogSettingsForm* FindLogSettings(qint16 logNum) override { return m_hooks.FindLogSettings(logNum); }
    void OpenLogSettings(qint16 logNum, QWidget* owner) override { m_hooks.OpenLogSettings(logNum, owner); }
    void RunEditLogWizard(std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream) override
    {
        m_hooks.RunEditLogWizard(std::move(log), std::move(stream));
    }

    // The services the main window hosts (nullptr before the load made them).
    AudioEngine* Audio() const;
    LiveMonitor* Monitor() const;
    MonitorPanel* MonitorPanelWidget() const;
    DlsHost* Dls() const;
    Housekeeping* HousekeepingServices() const;
    // The hardware manager's logic and its window (in the notification area); nullptr before the
    // load made them and after the unload.
    HardwareManager* Hardware() const;
    FrmHardwareManager* HardwareWindow() const;
    MainMenus* Menus() const { return m_menus.get(); }
    // The log window logic of a log number, nullptr when there is none.
    LogControl* LogControlOf(qint16 logNum) const;

    // Menu entries by their names; nullptr when there is none.
    QAction* menuAction(const QString& name) const;
    QMenu* menuNamed(const QString& name) const;
    void setMenuEntryEnabled(const QString& name, bool enabled);

    // Status bar panels (1 to 4) and the bar's keeper.
    QLabel* statusPanel(int index) const;
    MainStatusBar& StatusBarPanels() const { return *m_statusBar; }

    // Commands.
    void mnuFileSysLock_Click();
    void mnuFileViewErrorLog_Click();
    void mnuFileAddLog_Click();
    void ArrangeLogWindows(bool bResize);
    // The disk space planner saved a log's storage periods: the log takes them and stores them.
    void m_frmDSC_SaveLog(const CLog& oNewLog);
    // A message decoded by serial source `Index`: every log's recorder decides whether it marks it.
    void bdSerialSource_NewMessage(qint16 Index, const QDateTime& DateTime, const QString& ServiceID, qint32 Level,
                                   const MessageGuid& MsgGroup, const QString& Msg);

    // The serial text sources (source n at index n - 1) and their controls (from 1, made when
    // first asked for; each relays its messages to the logs).
    QList<std::shared_ptr<CSerialSource>>& SerialSources();
    // The serial sources' names in number order.
    QStringList SerialSourceNames() const;
    bdSerial* SerialControl(int number);
    void UnloadSerialControlsAbove(int count);

signals:
    // The close is accepted (or the system closes while it unloads, or while a wait under way
    // puts its close off): the program stops.
    // everyConversion: this stop waits for every conversion, however long they take.
    void stopping(bool everyConversion);
    void unloaded();
    // The unload is about to unload the log windows.
    void unloadingLogs();
    // The log processor reported the log it works on ("ACTIVE"), or 0 when it went idle.
    void LogProcessorActivity(qint32 activeLog);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool requestClose(UnloadMode mode, bool waitForConversions);
    // The unload's wait for the conversions the stops queued (see Unload).
    void finishConversions();
    // The system's close leaves what it cannot wait for (no-op when the store says to wait).
    void leaveConversionsAtSystemClose();
    // The window manager's title bar and borders around the window, each side rounded up to the
    // program's pixels (none offscreen, or before it is framed).
    QMargins decoration() const;
    // The screen the window's chosen place, or the one it stands at, lies on.
    const QScreen* placeScreen() const;
    // Twips against pixels as the log windows are drawn at the area's font.
    LogWindowLayout::LayoutScale logWindowScale() const;
    void splash(const QString& text);
    void splashIcon(int index, const QString& key, const QString& caption);
    // An error of the automatic starts or the services at the end of the load: to the error list
    // and in an e-mail to the administrators.
    void reportLoadError(const RaisedError& e);
    // A log that loaded late (its folder came back) starts as the logs started with the program do.
    void startWithTheProgram(CLogRecorder& recorder);

    // Each job of the window has a class of its own: the menu bar's view of the window, the
    // services, the serial sources, the lock and the status bar.
    ProgramSettings& m_settings;
    MainMenuHost m_menuHost;
    std::unique_ptr<MainMenus> m_menus;
    std::unique_ptr<MainServices> m_services;
    std::unique_ptr<SerialSourceSet> m_serial;

    MainWindowHooks& m_hooks;
    QMdiArea* m_mdi = nullptr;
    // The window manager's frame the window was last placed with, and whether the window's handle
    // is watched for being shown framed.
    QMargins m_placedDecoration;
    // Where the operator or the window manager put the window's frame, told apart from the places
    // the window moved to itself to fit the screen.
    MainWindowPlace m_place;
    // Where the window last asked its frame to stand (display pixels), until it stands there, and
    // how many times more it may ask for it where the window manager answered the size and left the
    // place.
    struct Target {
        QPoint place;
        int requestsLeft = 0;
    };
    static constexpr int kTargetRequests = 3;
    std::optional<Target> m_target;
    void followTarget();
    // The window manager may also leave a request's place without a word (no event comes back when
    // the size it takes is the one the window had): the place is looked at again a while after each
    // request, and asked for again where the window stands elsewhere, a few times, each wait longer.
    static constexpr int kTargetLooks = 5;
    static constexpr int kFirstTargetLookMs = 200;
    QTimer* m_targetLook = nullptr;
    int m_targetLooksLeft = 0;
    void lookAtTarget();
    void aimAt(const QPoint& place);
    bool sizeAnswered() const;
    void askTarget(QWindow& handle, const QPoint& place);
    QPoint targetPlace(const QRect& drawn) const;
    bool m_watchingHandle = false;
    // A title bar above the screen's free area cannot be reached to move the window back: the
    // window goes back inside, a few times each time it is shown.
    static constexpr int kTitleRescues = 3;
    int m_titleRescuesLeft = 0;
    void keepTitleBarReachable();
    // The conversions of the logs' outputs written through a temporary WAV, one queue for the
    // program, handed to each log's recorder; it outlives the log windows.
    std::unique_ptr<ConversionQueue> m_conversions;
    LogWindowList m_logs{m_settings};
    std::unique_ptr<MessageHandler> m_msgHandler;
    std::unique_ptr<SystemLock> m_lock;
    std::unique_ptr<MainWindowLock> m_lockView;
    QPointer<frmErrMsg> m_errWindow;
    MainStatusBar* m_statusBar = nullptr;
    bool m_loadFail = false;
    bool m_loaded = false;
    bool m_closeDeferred = false;   // a close waits for a conversion to end
    bool m_stopBegunDeferred = false;   // the system's deferred close began the stop
    bool m_unloaded = false;
    bool m_closing = false;
    bool m_operatorClose = false;      // the operator's exit: the conversions' progress is shown
    bool m_systemClose = false;        // the close is the system's: the conversions have a bound
    bool m_systemCloseWaits = false;   // ...unless it waits for them all (CloseWaitingForConversions)
};
