// The windows and services of other parts of the capture program that the main window reaches
// through hooks: each is filled by the part that builds it. An empty hook means "not built in".
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class CLogRecorder;
class frmAVCapture;

struct MainWindowHooks {
    // Splash window: an action line, a finished step (index, key, caption), whether it is up, and
    // whether it floats above other windows.
    std::function<void(const QString&)> splashAction;
    std::function<void(int, const QString&, const QString&)> splashIcon;
    std::function<bool()> splashLoaded;
    std::function<void(bool)> splashFloating;
    std::function<void()> unloadSplash;

    // Dialogs of other parts.
    std::function<bool(CLogRecorder& recorder, bool& startNow)> addLogWizard;
    std::function<bool(qint16 logNum)> logSettings;
    std::function<void()> optionsDialog;
    std::function<void()> diskSpacePlanner;
    std::function<void()> directoryManager;
    std::function<void(const QString& file, const QString& title)> textViewer;

    // Parts of the load and unload order filled by the services the main window hosts.
    std::function<void(frmAVCapture&)> initialiseRecordEngine;   // record controls + distribution buffers
    std::function<void(frmAVCapture&)> initialiseHardware;       // hardware manager and heartbeat
    std::function<void(frmAVCapture&)> initialiseMonitor;
    std::function<void(frmAVCapture&)> startServices;            // DLS, housekeeping timers
    std::function<void()> stopTimersOnClose;                     // log processor, monitor scan and flash timers
    std::function<void()> stopMonitor;
    std::function<void()> freeDistributionBuffers;
    std::function<void()> stopDls;
    std::function<void()> afterUnload;
};
