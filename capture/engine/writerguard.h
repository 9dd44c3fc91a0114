// The one guard of a log's writer: whatever a file, an encoder or a task of the writer's thread
// throws stops here and comes back as what the writer tells of it, so nothing leaves the thread and
// the recording goes on.
#pragma once

#include "platform/errors/raisederror.h"

#include <QString>

#include <exception>
#include <utility>

struct WriterError {
    qint32 number = 0;   // a raised error's number, else 0
    QString what;        // its description, a standard exception's text, or "an unknown error"
};

// Runs body; true when it returned normally, else false with what it threw in *error (when given).
template <typename Body>
bool writerGuarded(Body&& body, WriterError* error = nullptr) noexcept
{
    WriterError caught;
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const RaisedError& e) {
        caught.number = e.Number;
        caught.what = e.Description;
    } catch (const std::exception& e) {
        caught.what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        caught.what = QStringLiteral("an unknown error");
    }
    if (error)
        *error = std::move(caught);
    return false;
}
