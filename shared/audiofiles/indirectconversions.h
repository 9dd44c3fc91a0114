// Conversions of indirect writes that run while the program goes on: the conversion tool makes each
// target from its temporary WAV, one conversion at a time, each within its time limit, and the
// event loop is never held up by a wait for it. A WAV whose target was made is deleted; one whose
// conversion failed is kept under a visible name beside the target, so nothing recorded is lost.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class IndirectConversion : public QObject {
    Q_OBJECT
public:
    enum Outcome { Waiting, Running, Converted, Failed, Withdrawn };

    QString Source() const { return m_source; }   // the temporary WAV
    QString Target() const { return m_target; }
    double AudioSeconds() const { return m_seconds; }
    Outcome outcome() const { return m_outcome; }
    bool isFinished() const { return m_outcome == Converted || m_outcome == Failed; }
    // After a failure: why, and where the recording is now (the visible WAV, or the source when
    // that name was taken).
    QString Why() const { return m_why; }
    QString KeptAs() const { return m_keptAs; }

signals:
    void Finished();

private:
    friend class IndirectConversionRunner;
    IndirectConversion(const QString& source, const QString& target, const QStringList& arguments, double seconds);

    QString m_source;
    QString m_target;
    QStringList m_arguments;
    double m_seconds = 0;
    // A conversion that appends to an existing target (/APPEND) replaces it when done: the
    // target's file (device, inode) when it started tells whether it has.
    bool m_appends = false;
    quint64 m_targetDevice = 0;
    quint64 m_targetInode = 0;
    Outcome m_outcome = Waiting;
    QString m_why;
    QString m_keptAs;
};

namespace IndirectConversions {

// Queues the conversion of source into target with the tool's arguments (see
// CodecFileSupport::ConversionArguments); it starts when the ones before it have ended. Its time
// limit follows from audioSeconds (CodecFileSupport::ConversionTimeLimitMs) and counts from its start.
std::shared_ptr<IndirectConversion> Queue(const QString& source, const QString& target, const QStringList& arguments,
                                          double audioSeconds);
// Whether a conversion of this source is queued or running.
bool IsQueued(const QString& source);
// Takes back the conversion of source before it has made its target, so that its WAV can be
// written on (a restart that continues the segment): a waiting one leaves the queue, a running one
// is stopped and its unfinished copy removed. Such a conversion never tells that it has finished.
// False when there is no conversion of source, or when a running one had already made its target:
// that one ends as usual (its WAV is deleted, Finished is told).
bool Withdraw(const QString& source);
// Conversions queued or running.
int Pending();
// Runs every queued conversion to its end now, each within its limit, without running the event
// loop: what a program does before it ends. Their Finished signals come from inside this call.
void FinishAll();

}  // namespace IndirectConversions
