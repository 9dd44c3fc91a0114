// A bounded last-in-first-out store of values.
#pragma once

#include "Common/Components/Datastores/datavalue.h"

#include <vector>

class clsStack {
public:
    qint32 StackSize() const { return m_capacity; }
    // 1 to 2147483646; a size below the number of items held is refused too (seStackSizeInvalid).
    // The capacity is a bound: no room is set aside for it.
    void setStackSize(qint32 size);
    void Push(const DataValue& vData);   // seStackFull when full
    DataValue Pop();                     // seNothingToPop when empty
    qint32 count() const { return qint32(m_items.size()); }

private:
    qint32 m_capacity = 10;
    std::vector<DataValue> m_items;
};
