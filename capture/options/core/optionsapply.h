// What the options window's pages hold, how they are filled, and the Apply that checks and
// commits them.
#pragma once

#include "capture/options/core/hardwareunitpage.h"
#include "platform/widgetry/loopwait.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class CSerialSource;
class IOptionsHost;

// The values of the pages as their boxes show them (numbers as typed text).
struct OptionsPageValues {
    bool addLogWizard = true;
    bool editLogWizard = false;
    qint32 sampleRate = 0;          // item value of the selected rate; 0: none selected
    bool stereo = true;
    int monitorIndex = 0;           // position in the monitor list; 0 is "Disable Monitor"
    qint32 monitorDevice = 0;       // its item value
    bool monitorFlashName = true;
    QString lockOutPeriod;
    bool leaveMonitorUnlocked = true;
    QString emailServer;
    QString emailFrom;
    int adminCount = 0;
    QString backLocation;
    QString minBackupSet;
    QString backupExpiry;
    QString gvNumBuffers;
    QString bufferRatio;
    QString bufferReturnMultiple;
    QString startTime;
    bool checkLowDiskSpace = true;
    QString logWarnLevel;
    QString sysWarnLevel;
    bool diskSpaceWarnEmail = true;
    QString lowDiskShutdown;
    QString directoryFolder;
};

// One entry of the monitor output list.
struct MonitorEntry {
    QString text;
    qint32 device = 0;
};

class OptionsModel {
public:
    static constexpr qint32 kSampleRates[] = {8000, 11025, 22050, 33000, 44100, 48000, 96000};

    explicit OptionsModel(IOptionsHost& host);

    // Fills the pages from the store and the host (the window's load).
    void Load();

    OptionsPageValues values;
    std::array<HardwareUnitPage, 3> units{HardwareUnitPage(1), HardwareUnitPage(2), HardwareUnitPage(3)};
    QList<std::shared_ptr<CSerialSource>> serialSources;   // working copies
    QList<MonitorEntry> monitorEntries;

    // Checks every page, then commits them. False when a check refused (nothing written).
    bool ApplySettings();

    // The checks alone: false when one refused (its page was selected and its box shown).
    bool Checks();

    // The window showing the pages selects a refused value's page itself (else the host does).
    std::function<void(const QString& key)> onSelectPage;

    // How long Apply waits for a folder: the settings backup, the backup and directory folders may
    // be on a share. Their calls run on a worker, the loop turning (LoopWait); a folder that has not
    // answered by then is said and its setting left as it was.
    LoopWait::Bound folderBound{20000};

private:
    bool refuse(const char* page, const QString& text);
    void selectPage(const QString& key);
    bool wholeOrRefuse(const char* page, const QString& text, int bits, qint32& out);
    void applyDirectory();
    // A warning shown while Apply's busy pointer is off.
    void warn(const QString& text);
    void applyBackup();
    void applySerial();

    IOptionsHost& m_host;
};
