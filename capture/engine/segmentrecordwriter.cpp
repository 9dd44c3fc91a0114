#include "capture/engine/segmentrecordwriter.h"

#include "capture/engine/testgate.h"

#include <QMetaObject>
#include <QThread>

namespace {

TestGate& writerGate()
{
    static TestGate gate;
    return gate;
}

}  // namespace

void SegmentRecordWriter::setGate(std::function<void()> gate)
{
    writerGate().set(std::move(gate));
}

SegmentRecordWriter::SegmentRecordWriter(QObject* parent) : QObject(parent)
{
    // One thread: the writes land in the order they were given, so an older position never
    // replaces a newer one.
    m_thread.setMaxThreadCount(1);
    m_thread.setThreadPriority(QThread::LowPriority);
}

SegmentRecordWriter::~SegmentRecordWriter()
{
    m_thread.waitForDone();
}

void SegmentRecordWriter::Write(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_pending;
    }
    m_thread.start([this, work = std::move(work)] {
        try {
            writerGate().pass();
            work();
        } catch (...) {
            // The work reports its own failures; nothing may leave the writer's thread.
        }
        bool last = false;
        {
            const std::lock_guard lock(m_mutex);
            last = --m_pending == 0;
        }
        if (last)
            QMetaObject::invokeMethod(this, &SegmentRecordWriter::AllWritten, Qt::QueuedConnection);
    });
}

bool SegmentRecordWriter::Pending() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending > 0;
}

void SegmentRecordWriter::Finish()
{
    m_thread.waitForDone();
}
