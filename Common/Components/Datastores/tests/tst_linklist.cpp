// The linked list: order, insertion at the ends, removal, walks, positions, values and refusals.
#include "Common/Components/Datastores/clslinklist.h"
#include "platform/errors/raisederror.h"

#include <gtest/gtest.h>

namespace {

// Exercises the linked list through its public calls and checks the chain after each kind of
// change. The helpers build a list from integers and read it back in both directions, so a wrong
// next link shows up in one reading and a wrong previous link in the other. Tables of cases drive
// the removal, refusal, walk and position tests. The walk tests connect lambdas to the list's
// signals, which run inside WalkList and record or steer it. The last test looks at lifetimes
// through weak pointers.
QList<int> values(const std::shared_ptr<clsLinkList>& list)
{
    QList<int> out;
    for (auto n = list->StartNode(); n; n = n->NextNode())
        out << n->Data().value().toInt();
    return out;
}

QList<int> valuesBackward(const std::shared_ptr<clsLinkList>& list)
{
    QList<int> out;
    for (auto n = list->EndNode(); n; n = n->PrevNode())
        out << n->Data().value().toInt();
    return out;
}

std::shared_ptr<clsLinkList> listOf(std::initializer_list<int> items)
{
    auto list = clsLinkList::create();
    for (int i : items)
        list->Add(i);
    return list;
}

TEST(LinkList, AddAndInsertKeepTheChainBothWays)
{
    auto list = clsLinkList::create();
    list->Add(1);
    // With one element, start and end must be the same node.
    EXPECT_EQ(list->StartNode(), list->EndNode());
    list->Add(2);
    list->Add(3);
    EXPECT_EQ(values(list), (QList<int>{1, 2, 3}));
    list->StartNode()->Insert(lipBefore, 0);
    list->EndNode()->Insert(lipAfter, 4);
    // The chain is 0, 1, 2, 3, 4 here, so position 2 holds the 2. It still does after the 9 goes
    // in behind it, which is why the next line can use the same position to put the 8 in front.
    list->Item(2)->Insert(lipAfter, 9);   // after the 2
    list->Item(2)->Insert(7, 8);          // any other position: before
    EXPECT_EQ(values(list), (QList<int>{0, 1, 8, 2, 9, 3, 4}));
    EXPECT_EQ(valuesBackward(list), (QList<int>{4, 3, 9, 2, 8, 1, 0}));
    // The outer links must be null, because loops such as those in the helpers stop on them.
    EXPECT_FALSE(list->StartNode()->PrevNode());
    EXPECT_FALSE(list->EndNode()->NextNode());
}

TEST(LinkList, RemovalLinksNeighboursAndKeepsTheRemovedNodesFields)
{
    struct Case { std::initializer_list<int> items; int removeAt; QList<int> after; };
    // The cases take out the sole, the first, a middle and the last node, one for each path
    // through RemoveNode.
    const Case cases[] = {
        {{1}, 0, {}},
        {{1, 2, 3}, 0, {2, 3}},
        {{1, 2, 3}, 1, {1, 3}},
        {{1, 2, 3}, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        auto list = listOf(c.items);
        auto node = list->Item(qint16(c.removeAt));
        // The neighbours are read before the removal so that the node's own links can be compared
        // with them afterwards.
        const auto next = node->NextNode(), prev = node->PrevNode();
        node->Remove();
        EXPECT_EQ(values(list), c.after);
        // Reading backward follows the previous links; a stale one would lead through the removed
        // node and give a different size.
        EXPECT_EQ(valuesBackward(list).size(), c.after.size());
        EXPECT_EQ(list->count(), c.after.size());
        EXPECT_EQ(node->NextNode(), next);   // still reports its former neighbours
        EXPECT_EQ(node->PrevNode(), prev);
        if (c.after.isEmpty()) {
            EXPECT_FALSE(list->StartNode());
            EXPECT_FALSE(list->EndNode());
        } else {
            EXPECT_FALSE(list->StartNode()->PrevNode());
        }
    }
}

TEST(LinkList, NodesOutsideTheListAreRefusedAndChangeNothing)
{
    auto list = listOf({1, 2, 3});
    auto middle = list->Item(1);
    middle->Remove();
    // The copy is made from a node that is still linked, so its refusals come from its own cleared
    // in-list flag and not from a lost list.
    const auto copy = list->StartNode()->Copy();
    struct Case { const char* what; std::function<void()> call; const char* source; };
    const Case cases[] = {
        {"second removal", [&] { middle->Remove(); }, "clsLinkListNode.Remove"},
        {"insert on a removed node", [&] { middle->Insert(lipAfter, 5); }, "clsLinkListNode.Insert"},
        {"remove a copy", [&] { copy->Remove(); }, "clsLinkListNode.Remove"},
        {"insert on a copy", [&] { copy->Insert(lipBefore, 5); }, "clsLinkListNode.Insert"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, 91) << c.what;
            EXPECT_EQ(e.Source, QString::fromLatin1(c.source)) << c.what;
        }
        // Checked after each case: the middle removal left 1 and 3, and a refused call must alter
        // neither the chain nor the count.
        EXPECT_EQ(values(list), (QList<int>{1, 3})) << c.what;
        EXPECT_EQ(list->count(), 2) << c.what;
    }
    // A node whose list has gone is out of it too.
    std::shared_ptr<clsLinkListNode> orphan;
    {
        auto temp = listOf({4});
        // The list dies at the end of this block while the node lives on, so the later Remove
        // finds no parent to lock.
        orphan = temp->StartNode();
    }
    EXPECT_THROW(orphan->Remove(), RaisedError);
}

TEST(LinkList, CopyIsUnlinkedWithTheSameFields)
{
    auto list = listOf({1, 2, 3});
    auto middle = list->Item(1);
    auto copy = middle->Copy();
    EXPECT_EQ(copy->NextNode(), middle->NextNode());
    EXPECT_EQ(copy->PrevNode(), middle->PrevNode());
    EXPECT_EQ(copy->Data().value().toInt(), 2);
    // The first node still leads to the original and the count stays 3, so making a copy does not
    // splice it into the chain.
    EXPECT_EQ(list->StartNode()->NextNode(), middle);
    EXPECT_EQ(list->count(), 3);
}

// Collects what the signals delivered, one entry per event, so that numbering, order and user data
// can be compared after the walk has returned.
struct WalkRecord {
    QList<qint32> numbers;
    QList<int> nodeValues;
    QList<qint16> userData;
    QList<qint16> complete;
};

TEST(LinkList, WalksRaiseOneEventPerNodeThenComplete)
{
    struct Case {
        std::initializer_list<int> items;
        qint32 direction;
        int cancelAt;            // event number that sets Cancel, 0 none
        QList<int> visited;
    };
    const Case cases[] = {
        {{1, 2, 3}, lwdForward, 0, {1, 2, 3}},
        {{1, 2, 3}, lwdBackward, 0, {3, 2, 1}},
        {{1, 2, 3}, 5, 0, {1, 2, 3}},          // any other direction walks forward
        {{1, 2, 3}, lwdForward, 1, {1}},
        {{}, lwdForward, 0, {}},
    };
    for (const Case& c : cases) {
        auto list = listOf(c.items);
        WalkRecord r;
        QObject::connect(list.get(), &clsLinkList::ListWalk,
                         [&](qint32 n, std::shared_ptr<clsLinkListNode>& node, bool& cancel, qint16 ud) {
                             r.numbers << n;
                             r.nodeValues << node->Data().value().toInt();
                             r.userData << ud;
                             // Event numbers start at 1, so a cancelAt of 0 matches no event and
                             // the walk runs to its end.
                             if (n == c.cancelAt)
                                 cancel = true;
                         });
        QObject::connect(list.get(), &clsLinkList::ListWalkComplete, [&](qint16 ud) { r.complete << ud; });
        list->WalkList(c.direction, 7);
        EXPECT_EQ(r.nodeValues, c.visited);
        // Event numbers count visits, not positions: a backward walk over three nodes also reports
        // 1, 2, 3.
        QList<qint32> numbers;
        for (int i = 1; i <= c.visited.size(); ++i)
            numbers << i;
        EXPECT_EQ(r.numbers, numbers);
        for (qint16 ud : r.userData)
            EXPECT_EQ(ud, 7);
        // Completion is expected exactly once in each case, including the cancelled walk and the
        // empty list.
        EXPECT_EQ(r.complete, QList<qint16>{7});
    }
}

TEST(LinkList, WalkHandlersMayMoveOnOrStopAndTheirErrorsReachTheCaller)
{
    auto list = listOf({1, 2, 3, 4});
    QList<int> seen;
    int completes = 0;
    // The user data picks the handler's behaviour: 1 moves the walk on, 2 ends it and 3 throws.
    auto walk = QObject::connect(list.get(), &clsLinkList::ListWalk,
                                 [&](qint32, std::shared_ptr<clsLinkListNode>& node, bool&, qint16 ud) {
                                     seen << node->Data().value().toInt();
                                     // On the first event the handler swaps node 1 for node 2. The
                                     // walk then steps on from node 2, so the next value seen is
                                     // 3.
                                     if (ud == 1 && seen.size() == 1)
                                         node = node->NextNode();   // skip the 2
                                     if (ud == 2 && seen.size() == 2)
                                         node.reset();              // no node to go on from: the walk ends
                                     if (ud == 3)
                                         throw RaisedError(5, QStringLiteral("handler"), QStringLiteral("boom"));
                                 });
    QObject::connect(list.get(), &clsLinkList::ListWalkComplete, [&](qint16) { ++completes; });
    list->WalkList(lwdForward, 1);
    EXPECT_EQ(seen, (QList<int>{1, 3, 4}));
    // The handler counts events by the size of seen, so it has to be empty before the second walk
    // for the reset to come at the second event.
    seen.clear();
    list->WalkList(lwdForward, 2);
    EXPECT_EQ(seen, (QList<int>{1, 2}));
    // Both the walk that skipped a node and the one left without a node count as completed.
    EXPECT_EQ(completes, 2);
    // The exception leaves WalkList from inside the emit, before completion is raised, so the
    // counter stays at 2.
    EXPECT_THROW(list->WalkList(lwdForward, 3), RaisedError);
    EXPECT_EQ(completes, 2);
    QObject::disconnect(walk);
}

TEST(LinkList, ItemWalksFromTheNearerEnd)
{
    auto list = listOf({10, 11, 12, 13, 14});
    struct Case { qint16 pos; int want; };   // -1: none
    // With five nodes, positions 0 to 2 are reached from the start and 3 and 4 from the end.
    // Negative positions give the first node, and those from 5 up give none.
    const Case cases[] = {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, -1}, {-1, 10}, {-32768, 10}, {32767, -1}};
    for (const Case& c : cases) {
        auto node = list->Item(c.pos);
        EXPECT_EQ(node ? node->Data().value().toInt() : -1, c.want) << c.pos;
    }
    // A negative position returns the start node, which is null in an empty list.
    EXPECT_FALSE(clsLinkList::create()->Item(-1));
    EXPECT_FALSE(clsLinkList::create()->Item(0));
}

TEST(LinkList, ObjectsAreReferencesAndValuesAreCopies)
{
    auto list = clsLinkList::create();
    auto obj = std::make_shared<QObject>();
    list->Add(std::shared_ptr<QObject>(obj));
    obj->setObjectName(QStringLiteral("changed"));
    EXPECT_EQ(list->StartNode()->Data().object(), obj);
    EXPECT_EQ(list->StartNode()->Data().object()->objectName(), QStringLiteral("changed"));

    QString text = QStringLiteral("abc");
    list->Add(text);
    // Writing to the local string detaches it from the shared text, so the list's copy keeps its
    // first letter.
    text[0] = QLatin1Char('x');
    EXPECT_EQ(list->EndNode()->Data().value().toString(), QStringLiteral("abc"));

    // Let refuses an object, also one wrapped in a plain value; the stored value stays.
    auto node = list->EndNode();
    // The first value carries the object flag. The second is a raw pointer inside a variant, which
    // isObject does not report and which is caught by its metatype.
    for (const DataValue& bad : {DataValue(std::shared_ptr<QObject>(obj)), DataValue(QVariant::fromValue(obj.get()))}) {
        try {
            node->letData(bad);
            ADD_FAILURE() << "let of an object not refused";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, 91);
            EXPECT_EQ(e.Source, QStringLiteral("clsLinkListNode.Data(Let)"));
        }
        EXPECT_EQ(node->Data().value().toString(), QStringLiteral("abc"));
    }
    node->setData(obj);
    EXPECT_EQ(node->Data().object(), obj);
    // A plain value may replace an object reference; the refusal concerns the incoming value, not
    // the stored one.
    node->letData(3);
    EXPECT_EQ(node->Data().value().toInt(), 3);
}

TEST(LinkList, AListHoldingNodesIsFreedWhenItsHolderLetsGo)
{
    std::weak_ptr<clsLinkList> weakList;
    std::weak_ptr<clsLinkListNode> weakNode;
    auto obj = std::make_shared<QObject>();
    {
        auto list = listOf({1, 2, 3});
        list->Add(std::shared_ptr<QObject>(obj));
        weakList = list;
        // The pointer returned by Item is a temporary, so after this statement only the list's
        // chain holds the node.
        weakNode = list->Item(1);
    }
    EXPECT_TRUE(weakList.expired());
    // A middle node is owned by both neighbours, so it can expire only if the list's destructor
    // cut those links. The use count of 1 below shows that the stored reference went with its
    // node.
    EXPECT_TRUE(weakNode.expired());
    EXPECT_EQ(obj.use_count(), 1);
}

}  // namespace
