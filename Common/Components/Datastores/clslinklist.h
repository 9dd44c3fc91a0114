// A doubly linked list of values with a synchronous walk whose handlers may cancel it or move it on.
#pragma once

#include "Common/Components/Datastores/clslinklistnode.h"

#include <QObject>

#include <memory>

class clsLinkList : public QObject, public std::enable_shared_from_this<clsLinkList> {
    Q_OBJECT
public:
    // Lists live in a shared pointer: their nodes refer to them without keeping them alive.
    static std::shared_ptr<clsLinkList> create();
    ~clsLinkList() override;

    void Add(const DataValue& vData);
    std::shared_ptr<clsLinkListNode> StartNode() const { return m_start; }
    std::shared_ptr<clsLinkListNode> EndNode() const { return m_end; }
    // Raises ListWalk for each node (a handler may cancel, or leave another node to go on from;
    // none ends the walk), then ListWalkComplete. A handler's error reaches the caller, without
    // ListWalkComplete.
    void WalkList(qint32 Direction, qint16 iUserData);
    // The node at zero-based position iPos: none at or beyond the count, the first for a negative one.
    std::shared_ptr<clsLinkListNode> Item(qint16 iPos) const;

    // Inside the library.
    // prev and next are taken by value: callers pass a node's own link fields, which this changes.
    void InsertBetween(const DataValue& vData, std::shared_ptr<clsLinkListNode> prev,
                       std::shared_ptr<clsLinkListNode> next);
    void RemoveNode(std::shared_ptr<clsLinkListNode>& node);
    qint32 count() const { return m_count; }

signals:
    void ListWalk(qint32 iNodeNum, std::shared_ptr<clsLinkListNode>& node, bool& Cancel, qint16 iUserData);
    void ListWalkComplete(qint16 iUserData);

private:
    clsLinkList() = default;
    std::shared_ptr<clsLinkListNode> m_start;
    std::shared_ptr<clsLinkListNode> m_end;
    qint32 m_count = 0;
};
