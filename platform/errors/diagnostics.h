// One channel for the platform layers' diagnostic lines: a program routes it to its debug log once
// at start-up; until then the lines go to Qt's debug output.
#pragma once

#include <QDebug>
#include <QString>

#include <functional>
#include <mutex>

namespace platform {

using DiagnosticHandler = std::function<void(const QString&)>;

namespace detail {
inline std::mutex& diagnosticMutex()
{
    static std::mutex m;
    return m;
}
inline DiagnosticHandler& diagnosticSlot()
{
    static DiagnosticHandler h;
    return h;
}
}  // namespace detail

inline void setDiagnosticHandler(DiagnosticHandler handler)
{
    std::lock_guard<std::mutex> guard(detail::diagnosticMutex());
    detail::diagnosticSlot() = std::move(handler);
}

inline bool hasDiagnosticHandler()
{
    std::lock_guard<std::mutex> guard(detail::diagnosticMutex());
    return bool(detail::diagnosticSlot());
}

// Safe from any thread; the handler runs on the caller's thread.
inline void diagnostic(const QString& text)
{
    DiagnosticHandler handler;
    {
        std::lock_guard<std::mutex> guard(detail::diagnosticMutex());
        handler = detail::diagnosticSlot();
    }
    if (handler)
        handler(text);
    else
        qDebug().noquote() << text;
}

}  // namespace platform
