// Puts the capture program's process-wide state back as at a first start, for tests that load
// the main window: no capture settings, no lock password, these virtual devices, default program
// settings, an empty error list, not shutting down.
#pragma once

#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/shellstate.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "shared/general/lockpassword.h"
#include "testsupport/testsandbox.h"

#include <QFile>

#include <QString>

namespace testsupport {

inline void resetCaptureProgram(const QString& devices = QStringLiteral("in:tone:440"))
{
    platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey);
    LockPassword::Store(QString());
    platform::WaveDevices::setDeclarations(devices);
    ErrorList::resetInstance();
    ShellState::setShuttingDown(false);
}

// A station before its first start: an empty store and data folder (returned), no sound card of the
// machine's, the ramp as the only capture device.
inline QString freshFirstRunStation()
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    const QString data = makeTempFolder(QStringLiteral("data"));
    qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(data));
    platform::RegistryStore::instance().deleteKey(QStringLiteral("SOFTWARE"));
    resetCaptureProgram(QStringLiteral("in:ramp"));
    return data;
}

}  // namespace testsupport
