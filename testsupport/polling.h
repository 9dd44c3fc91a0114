// Waiting in tests for something to happen: the event loop runs (sockets, timers, process ends and
// queued calls are handled) and the condition is checked again after each round, until it holds
// or the deadline passes. Never a fixed sleep.
#pragma once

#include <functional>

namespace testsupport {

// True as soon as condition() holds; false when it still does not after timeoutMs.
bool pollUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

}  // namespace testsupport
