// One element of a clsLinkList: a value and its neighbours.
#pragma once

#include "Common/Components/Datastores/datastoreserrors.h"
#include "Common/Components/Datastores/datavalue.h"

#include <memory>

class clsLinkList;

class clsLinkListNode : public std::enable_shared_from_this<clsLinkListNode> {
public:
    // Nodes are made only by a list (and by Copy).
    struct Token {
    private:
        Token() = default;
        friend class clsLinkList;
        friend class clsLinkListNode;
    };
    explicit clsLinkListNode(Token) {}

    // Plain fields: setting them touches nothing else, so a caller who sets them keeps the chain right.
    std::shared_ptr<clsLinkListNode> NextNode() const { return m_next; }
    void setNextNode(std::shared_ptr<clsLinkListNode> node) { m_next = std::move(node); }
    std::shared_ptr<clsLinkListNode> PrevNode() const { return m_prev; }
    void setPrevNode(std::shared_ptr<clsLinkListNode> node) { m_prev = std::move(node); }

    // The stored value: the same object for a reference, else a copy.
    DataValue Data() const { return m_data; }
    // Stores a copy; an object is refused with error 91, "clsLinkListNode.Data(Let)".
    void letData(const DataValue& value);
    // Stores an object reference.
    void setData(std::shared_ptr<QObject> object);

    // A new node holding value next to this one (lipAfter: after; any other value: before).
    // A node that is not in a list (removed, a copy, or its list is gone) is refused with 91.
    void Insert(qint32 Position, const DataValue& vData);
    // Takes this node out of its list; refused with 91 when it is not in one.
    void Remove();
    // A new unlinked node with the same fields; it is in no list.
    std::shared_ptr<clsLinkListNode> Copy() const;

    // Inside the library: the list that made the node (not kept alive by it) and whether the
    // node is still part of that list's chain.
    std::shared_ptr<clsLinkList> ParentList() const { return m_parent.lock(); }
    bool isInList() const { return m_inList && !m_parent.expired(); }

private:
    friend class clsLinkList;
    std::shared_ptr<clsLinkListNode> m_next;
    std::shared_ptr<clsLinkListNode> m_prev;
    DataValue m_data;
    std::weak_ptr<clsLinkList> m_parent;
    bool m_inList = false;
};
