// The bounded stack.
#include "Common/Components/Datastores/clsstack.h"

#include "Common/Components/Datastores/datastoreserrors.h"
#include "platform/errors/raisederror.h"

#include <limits>

// Keeps values in a vector whose back is the top, and checks each size change, push and pop first,
// so a refused call leaves items and capacity as they were.
void clsStack::setStackSize(qint32 size)
{
    if (size <= 0 || size >= std::numeric_limits<qint32>::max() || size < count())
        throw RaisedError(seStackSizeInvalid, QStringLiteral("clsStack.StackSize(Let)"), Datastores::applicationErrorText());
    m_capacity = size;
}

void clsStack::Push(const DataValue& vData)
{
    if (count() >= m_capacity)
        throw RaisedError(seStackFull, QStringLiteral("clsStack.Push"), QStringLiteral("The Stack is full"));
    m_items.push_back(vData);
}

DataValue clsStack::Pop()
{
    if (m_items.empty())
        throw RaisedError(seNothingToPop, QStringLiteral("clsStack.Pop"), QStringLiteral("The Stack is Empty"));
    // The top is copied out before pop_back destroys the element.
    DataValue v = m_items.back();
    m_items.pop_back();
    return v;
}
