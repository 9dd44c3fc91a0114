// For hosts without a Qt event loop of their own: make one and let it run. A Qt host runs its
// QCoreApplication as usual and needs none of this.
#pragma once

#include <functional>

namespace avclient {

class EventLoop {
public:
    // Makes the process's event loop when there is none yet (call once, on the host's thread).
    static void ensure();
    // Runs pending events and timers for about ms milliseconds.
    static void runFor(int ms);
    // Runs events until done() holds or timeoutMs passed; done()'s last answer.
    static bool runUntil(const std::function<bool()>& done, int timeoutMs);
};

}  // namespace avclient
