// Runs an event handler of a DLS control so that nothing a peer sends, and nothing a host handler
// throws, escapes into the event loop: an error becomes a debug line naming the control and step.
#pragma once

#include <QString>

#include <exception>

#include "shared/general/bdgeneral.h"

namespace DlsProtocol {

template <typename F>
void guardedCall(const char* control, const char* where, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("%1.%2: %3").arg(QLatin1String(control), QLatin1String(where),
                                                         QString::fromUtf8(e.what())), 5);
    } catch (...) {
        WriteDebugLog(QStringLiteral("%1.%2: unknown exception").arg(QLatin1String(control), QLatin1String(where)), 5);
    }
}

}  // namespace DlsProtocol
