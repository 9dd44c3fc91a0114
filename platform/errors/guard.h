// The one guard around a slot, a timer tick or a handler: whatever it throws stops here and is
// handed to the caller's report, so nothing escapes into the event loop.
#pragma once

#include "platform/errors/raisederror.h"

#include <QString>

#include <exception>
#include <utility>

namespace platform {

// What a guard caught. A raised error keeps its number and source; anything else has only a text.
struct CaughtError {
    bool raised = false;   // a RaisedError: number and source are set
    qint32 number = 0;
    QString source;
    QString description;   // the raised description, a standard exception's what(), or "unknown exception"
    bool unknown = false;  // neither a RaisedError nor a standard exception
};

// Runs body; true when it returned normally. A failure goes to report, whose own failure is dropped.
template <typename Body, typename Report>
bool guarded(Body&& body, Report&& report) noexcept
{
    CaughtError caught;
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const RaisedError& e) {
        caught.raised = true;
        caught.number = e.Number;
        caught.source = e.Source;
        caught.description = e.Description;
    } catch (const std::exception& e) {
        caught.description = QString::fromUtf8(e.what());
    } catch (...) {
        caught.unknown = true;
        caught.description = QStringLiteral("unknown exception");
    }
    try {
        report(caught);
    } catch (...) {
    }
    return false;
}

}  // namespace platform
