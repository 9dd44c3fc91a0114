// A bounded first-in-first-out store of values.
#pragma once

#include "Common/Components/Datastores/datavalue.h"

#include <deque>

class clsQueue {
public:
    qint32 QueueSize() const { return m_capacity; }
    // 1 to 2147483646; a size below the number of items held is refused too (qeQueueSizeInvalid).
    // The items keep their order whatever the size; the capacity is a bound, not an allocation.
    void setQueueSize(qint32 size);
    void Push(const DataValue& vData);   // qeQueueFull when full
    DataValue Pop();                     // qeQueueEmpty when empty
    bool IsEmpty() const { return m_items.empty(); }
    qint32 ItemCount() const { return qint32(m_items.size()); }

private:
    qint32 m_capacity = 10;
    std::deque<DataValue> m_items;
};
