// Enumerations and error numbers of the wizard frame library.
#pragma once

#include <QtGlobal>

enum PagePosition : qint32 { After = 0, Before = 1 };
enum NavDirection : qint32 { Forward = 0, Backward = 1 };

namespace Wizard {
// Every error of the library carries the interface error base; source and text tell them apart.
inline constexpr qint32 kErrorBase = qint32(0x80040000);
inline constexpr qint32 kObjectNotSet = 91;
inline constexpr qint32 kWelcomeStep = 0;
inline constexpr qint32 kFinishStep = 99;
}  // namespace Wizard
