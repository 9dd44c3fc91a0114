// The bounded queue.
#include "Common/Components/Datastores/clsqueue.h"

#include "Common/Components/Datastores/datastoreserrors.h"
#include "platform/errors/raisederror.h"

#include <limits>

// Keeps values in arrival order in a deque and checks each size change, push and pop before
// altering anything, so a refused call leaves items and capacity as they were.
void clsQueue::setQueueSize(qint32 size)
{
    // A size equal to the number of items is accepted and leaves the queue full.
    if (size <= 0 || size >= std::numeric_limits<qint32>::max() || size < ItemCount())
        throw RaisedError(qeQueueSizeInvalid, QStringLiteral("clsQueue.QueueSize(Let)"), Datastores::applicationErrorText());
    m_capacity = size;
}

void clsQueue::Push(const DataValue& vData)
{
    if (ItemCount() >= m_capacity)
        throw RaisedError(qeQueueFull, QStringLiteral("clsQueue.Push"), QStringLiteral("The Queue is full"));
    m_items.push_back(vData);
}

DataValue clsQueue::Pop()
{
    if (m_items.empty())
        throw RaisedError(qeQueueEmpty, QStringLiteral("clsQueue.Pop"), QStringLiteral("The Queue is Empty"));
    DataValue v = m_items.front();
    m_items.pop_front();
    return v;
}
