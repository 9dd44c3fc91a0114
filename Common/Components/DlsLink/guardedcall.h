// Runs an event handler of a DLS control so that nothing a peer sends, and nothing a host handler
// throws, escapes into the event loop: an error becomes a debug line naming the control and step.
#pragma once

#include <QString>

#include <utility>

#include "platform/errors/guard.h"
#include "shared/general/bdgeneral.h"

namespace DlsProtocol {

template <typename F>
void guardedCall(const char* control, const char* where, F&& f)
{
    platform::guarded(std::forward<F>(f), [control, where](const platform::CaughtError& e) {
        WriteDebugLog(QStringLiteral("%1.%2: %3").arg(QLatin1String(control), QLatin1String(where), e.description), dlProcedure);
    });
}

}  // namespace DlsProtocol
