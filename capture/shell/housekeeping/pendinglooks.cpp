// The pool of the looks that may never answer.
#include "capture/shell/housekeeping/pendinglooks.h"

QThreadPool* PendingLooks::pool()
{
    // Made once and never destroyed: destroying a pool waits for its threads, and a look on a volume
    // that does not answer may never end. Its threads end with the process.
    static QThreadPool* const looks = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);   // more than the looks one program has out at once
        // Its few threads wait for the next look rather than end while the program itself ends.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return looks;
}
