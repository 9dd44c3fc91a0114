// A configured log for the tests that load the main window: "Studio <n>" in <root>/Log<n> (also
// its client folder) on a sound card, with the stored LogCount n.
#pragma once

#include "shared/general/settingskeys.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

namespace testsupport {

struct CaptureLogSeed {
    qint16 soundCard = 1;
    bool enabled = true;
    bool autoStart = false;   // starts at the main window's load
    bool zir = false;         // logs DLS texts
    bool alarmLine = false;   // raises a silence alarm line
};

inline void seedCaptureLog(const QString& root, int n, const CaptureLogSeed& seed = {})
{
    const QString folder = root + QStringLiteral("/Log%1").arg(n);
    ASSERT_TRUE(QDir().mkpath(folder));
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(QStringLiteral("Studio %1").arg(n));
    log.setlogNum(qint16(n));
    log.setSAHWLine(seed.alarmLine);
    if (seed.zir) {
        log.ZIRServiceName = QStringLiteral("STUDIO%1").arg(n);
        log.setZIREnabled(true);
    }
    ASSERT_TRUE(log.SaveLog(folder, LogSettings::All));
    CStream stream;
    stream.setLogNum(qint16(n));
    stream.setLogPath(folder);
    stream.DirLogPath = folder;
    stream.setSoundCardDevNum(seed.soundCard);
    stream.setEnabled(seed.enabled);
    stream.setAutoStart(seed.autoStart);
    stream.SaveToDisk(-1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("LogCount"), n, 0);
}

}  // namespace testsupport
