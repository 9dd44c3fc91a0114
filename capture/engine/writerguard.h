// The one guard of a log's writer: whatever a file, an encoder or a task of the writer's thread
// throws stops here and comes back as what the writer tells of it, so nothing leaves the thread and
// the recording goes on.
#pragma once

#include "platform/errors/guard.h"

#include <QString>

#include <utility>

struct WriterError {
    qint32 number = 0;   // a raised error's number, else 0
    QString what;        // its description, a standard exception's text, or "an unknown error"
};

// Runs body; true when it returned normally, else false with what it threw in *error (when given).
template <typename Body>
bool writerGuarded(Body&& body, WriterError* error = nullptr) noexcept
{
    return platform::guarded(std::forward<Body>(body), [error](const platform::CaughtError& caught) {
        if (error)
            *error = {caught.number, caught.unknown ? QStringLiteral("an unknown error") : caught.description};
    });
}
