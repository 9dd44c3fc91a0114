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

}  // namespace testsupport
