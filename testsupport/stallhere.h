// A log disk that stalls under a window test's own event loop: the test runs again in a child copy
// of its program into which the stalling disk (stallingdisk.cpp) is loaded, its folders under root()
// stalling while the test holds them. Every call the child's main thread (its event loop) makes on
// the stalled disk is noted, so a test sees both that the loop went on and that it never waited.
//
// The child's own thread is the main thread: a test must not touch a stalled folder itself while
// it is frozen (not even a look: an existence check, a listing or a canonical path is held as a
// share that stops answering holds it), and guards its stall with ThawAfter so that a loop caught
// on the disk is let go and the test fails on loopWaits() instead of hanging.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport::stallhere {

// Call first in a test body. In the test's own process: runs this very test again in a child copy
// of the program with the stalling disk loaded and returns true once it ended (a gtest failure,
// with the child's output, when it failed). In that child: false, and the test goes on there.
bool ranInChild();

// In the child: the folder whose contents stall while frozen (made before the child started).
QString root();
void freeze();
void thaw();
// The calls the main thread made on the stalled disk, one a line ("<program> <call> <path>").
QStringList loopWaits();

// Thaws after ms from a thread of its own unless cancelled (or destroyed) first.
class ThawAfter {
public:
    explicit ThawAfter(int ms);
    ~ThawAfter();
    // Whether it has thawed: what waited on the disk until then was let go by it.
    bool thawed() const;
    // No thaw from now on; the thread is gone when it returns. Idempotent.
    void cancel();
    ThawAfter(const ThawAfter&) = delete;
    ThawAfter& operator=(const ThawAfter&) = delete;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace testsupport::stallhere
