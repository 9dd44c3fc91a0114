// The linked list and its nodes.
#include "Common/Components/Datastores/clslinklist.h"

#include "platform/errors/raisederror.h"

namespace {

// Keeps a doubly linked chain in which neighbours own each other through shared pointers, while
// each node refers back to its list only weakly. A node's Insert and Remove first lock that weak
// reference and check the in-list flag, then hand over to InsertBetween and RemoveNode, which
// relink the chain and keep start, end and count in step. An operation on a node outside a list
// ends here, in error 91 carrying the name of the refused call. WalkList passes its current node
// to handlers by reference, so they steer where it goes next.
[[noreturn]] void raiseNotSet(const char* source)
{
    throw RaisedError(Datastores::kObjectNotSet, QString::fromLatin1(source), Datastores::objectNotSetText());
}

}  // namespace

void clsLinkListNode::letData(const DataValue& value)
{
    // Both checks come before the assignment, so a refused value leaves the stored one as it was.
    if (value.isObject() || DataValue::variantHoldsObject(value.value()))
        raiseNotSet("clsLinkListNode.Data(Let)");
    m_data = value;
}

void clsLinkListNode::setData(std::shared_ptr<QObject> object)
{
    m_data = DataValue(std::move(object));
}

void clsLinkListNode::Insert(qint32 Position, const DataValue& vData)
{
    const std::shared_ptr<clsLinkList> list = ParentList();
    if (!list || !m_inList)
        raiseNotSet("clsLinkListNode.Insert");
    const auto self = shared_from_this();
    // On the last node m_next is null, so inserting after it becomes an append that also moves the
    // list's end; inserting before the first node moves the start in the same way.
    if (Position == lipAfter)
        list->InsertBetween(vData, self, m_next);
    else
        list->InsertBetween(vData, m_prev, self);
}

void clsLinkListNode::Remove()
{
    const std::shared_ptr<clsLinkList> list = ParentList();
    if (!list || !m_inList)
        raiseNotSet("clsLinkListNode.Remove");
    // RemoveNode clears the pointer it is given, so it gets a local one, which also keeps this
    // node alive until the call returns.
    auto self = shared_from_this();
    list->RemoveNode(self);
}

std::shared_ptr<clsLinkListNode> clsLinkListNode::Copy() const
{
    auto copy = std::make_shared<clsLinkListNode>(Token());
    copy->m_next = m_next;
    copy->m_prev = m_prev;
    copy->m_data = m_data;
    copy->m_parent = m_parent;
    copy->m_inList = false;   // no node points to a copy
    return copy;
}

std::shared_ptr<clsLinkList> clsLinkList::create()
{
    return std::shared_ptr<clsLinkList>(new clsLinkList());
}

clsLinkList::~clsLinkList()
{
    // Unlink the chain from the end so the nodes can go; nodes still held elsewhere are out of the list.
    m_start.reset();
    // Neighbours own each other, so dropping start and end alone would leave the chain alive. Each
    // pass steps m_end back before cutting both links between the last node and its predecessor.
    while (m_end) {
        std::shared_ptr<clsLinkListNode> taken = m_end;
        m_end = taken->m_prev;
        taken->m_inList = false;
        if (m_end) {
            taken->m_prev.reset();
            m_end->m_next.reset();
        }
    }
}

void clsLinkList::Add(const DataValue& vData)
{
    InsertBetween(vData, m_end, nullptr);
}

void clsLinkList::InsertBetween(const DataValue& vData, std::shared_ptr<clsLinkListNode> prev,
                                std::shared_ptr<clsLinkListNode> next)
{
    auto node = std::make_shared<clsLinkListNode>(clsLinkListNode::Token());
    node->m_parent = weak_from_this();
    node->m_data = vData;
    node->m_inList = true;
    ++m_count;
    // A null neighbour stands for an end of the chain. Add on an empty list passes two nulls, and
    // the new node becomes both start and end.
    if (!prev && !next) {
        m_start = node;
        m_end = node;
    } else if (!prev) {
        next->m_prev = node;
        node->m_next = next;
        m_start = node;
    } else if (!next) {
        prev->m_next = node;
        node->m_prev = prev;
        m_end = node;
    } else {
        prev->m_next = node;
        node->m_next = next;
        next->m_prev = node;
        node->m_prev = prev;
    }
}

void clsLinkList::RemoveNode(std::shared_ptr<clsLinkListNode>& node)
{
    // The parent comparison also refuses a node that is linked in some other list, whose ends and
    // count would otherwise go wrong.
    if (!node || !node->m_inList || node->m_parent.lock().get() != this)
        raiseNotSet("clsLinkListNode.Remove");
    // Only the neighbours' links change. The removed node keeps its own, so a walk whose handler
    // removes the current node can still step on from it.
    if (!node->m_prev) {
        if (node->m_next)
            node->m_next->m_prev.reset();
        else
            m_end.reset();
        m_start = node->m_next;
    } else if (!node->m_next) {
        node->m_prev->m_next.reset();
        m_end = node->m_prev;
    } else {
        node->m_next->m_prev = node->m_prev;
        node->m_prev->m_next = node->m_next;
    }
    node->m_inList = false;
    node.reset();
    --m_count;
}

void clsLinkList::WalkList(qint32 Direction, qint16 iUserData)
{
    const bool backward = Direction == lwdBackward;
    std::shared_ptr<clsLinkListNode> current = backward ? m_end : m_start;
    qint32 counter = 0;
    bool cancel = false;
    while (current && !cancel) {
        ++counter;
        emit ListWalk(counter, current, cancel, iUserData);
        if (!current)
            break;   // a handler left no node to go on from
        // The step is taken after the handlers ran, from whichever node they left in current.
        current = backward ? current->m_prev : current->m_next;
    }
    current.reset();
    emit ListWalkComplete(iUserData);
}

std::shared_ptr<clsLinkListNode> clsLinkList::Item(qint16 iPos) const
{
    if (iPos >= m_count)
        return nullptr;
    if (iPos < 0)
        return m_start;
    std::shared_ptr<clsLinkListNode> node;
    // The walk starts from the nearer end. With five nodes, 2.5 > 2 sends position 2 forward in
    // two steps, while position 3 goes back 5 - 1 - 3 = 1 step from the end.
    if (double(m_count) / 2.0 > iPos) {
        node = m_start;
        for (int i = 0; i < iPos && node; ++i)
            node = node->m_next;
    } else {
        node = m_end;
        for (int i = 0; i < m_count - 1 - iPos && node; ++i)
            node = node->m_prev;
    }
    return node;
}
