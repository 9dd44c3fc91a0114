// Looks at volumes and folders that may never answer (a dying disk, a share whose server is gone),
// run off the event loop with their answers coming back to it as events.
//
// One look per key at a time: while a volume has not answered, it is not asked again, so a volume
// that hangs holds one of the program's workers and no more, however many checks come meanwhile.
// The looks are OffLoop's looks: the program's end does not wait for one that never returns.
#pragma once

#include "platform/widgetry/offloop.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class PendingLooks : public QObject {
public:
    using QObject::QObject;

    // Runs look off the loop and calls answered with its result on this object's thread, unless a
    // look with this key is still out: then nothing is started and false is returned. A look that
    // throws (OffLoop says what it threw) answers with an empty result. answered is not called once
    // this object is gone.
    template <typename Result>
    bool start(const QString& key, std::function<Result()> look, std::function<void(const Result&)> answered)
    {
        if (m_outstanding.contains(key))
            return false;
        m_outstanding.insert(key);
        OffLoop::Then(OffLoop::Look(QStringLiteral("a look at ") + key, std::move(look)), this,
                      [this, key, answered = std::move(answered)](QFuture<Result> looked) {
                          m_outstanding.remove(key);
                          answered(looked.isCanceled() || looked.resultCount() == 0 ? Result() : looked.result());
                      });
        return true;
    }

    bool outstanding(const QString& key) const { return m_outstanding.contains(key); }

private:
    QSet<QString> m_outstanding;
};
