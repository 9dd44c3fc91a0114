// One conversion of an indirect write: the conversion tool makes its target from its temporary WAV.
// The conversion queue runs it and tells its end.
#pragma once

#include "shared/audiofiles/codecfilesupport.h"

#include <QObject>
#include <QString>

class IndirectConversion : public QObject {
    Q_OBJECT
public:
    // LeftForNextStart: not made before the program ended; its WAV waits for the next start's recovery.
    enum Outcome { Waiting, Running, Converted, Failed, Withdrawn, LeftForNextStart };

    QString Source() const { return m_order.source; }   // the temporary WAV
    QString Target() const { return m_order.target; }
    double AudioSeconds() const { return m_order.audioSeconds; }
    Outcome outcome() const { return m_outcome; }
    bool isFinished() const { return m_outcome == Converted || m_outcome == Failed; }
    // After a failure: why, and where the recording is now (the visible WAV, or the source when
    // that name was taken or its tool was left behind).
    QString Why() const { return m_why; }
    QString KeptAs() const { return m_keptAs; }

signals:
    void Finished();
    // The program ends before the conversion is made: its WAV stays for the next start.
    void Left();

private:
    friend class ConversionQueue;
    friend class ConversionLane;
    IndirectConversion(CodecFileSupport::ConversionOrder order, quint64 queuedAs)
        : m_order(std::move(order))
        , m_queuedAs(queuedAs)
        , m_appends(m_order.arguments.contains(QStringLiteral("/APPEND"), Qt::CaseInsensitive))
    {
    }

    CodecFileSupport::ConversionOrder m_order;
    quint64 m_queuedAs = 0;   // its place in the order of every log's conversions
    // A conversion that appends to an existing target (/APPEND) replaces it when done: the
    // target's file (device, inode) when it started tells whether it has.
    bool m_appends = false;
    quint64 m_targetDevice = 0;
    quint64 m_targetInode = 0;
    Outcome m_outcome = Waiting;
    QString m_why;
    QString m_keptAs;
};
