// The bounded stack and queue: order, wrap, sizes and their refusals with numbers, sources and texts.
#include "Common/Components/Datastores/clsqueue.h"
#include "Common/Components/Datastores/clsstack.h"
#include "Common/Components/Datastores/datastoreserrors.h"
#include "platform/errors/raisederror.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the bounded stack and queue at their limits: full, empty, and sizes that are out of range
// or below the items held. Refusals go through this helper, which runs a call and compares the
// error's number, source and text, and records a failure if nothing is raised. Each test then
// reads the remaining items back, to show that order and contents survived the refusals and
// resizes. A null text skips the comparison of the description.
void expectRaised(const std::function<void()>& call, qint32 number, const QString& source, const QString& text)
{
    try {
        call();
        ADD_FAILURE() << "not refused: " << source.toStdString();
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, number) << source.toStdString();
        EXPECT_EQ(e.Source, source);
        if (!text.isNull()) {
            EXPECT_EQ(e.Description, text);
        }
    }
}

TEST(Datastores, ErrorNumbersAreTheInterfaceBasePlusOneToThree)
{
    // 0x80040001 is 2147745793 unsigned; less 4294967296 it reads as -2147221503 in a signed
    // 32-bit number.
    EXPECT_EQ(seNothingToPop, -2147221503);
    EXPECT_EQ(seStackSizeInvalid, -2147221502);
    EXPECT_EQ(seStackFull, -2147221501);
    EXPECT_EQ(qeQueueEmpty, -2147221503);
    EXPECT_EQ(qeQueueSizeInvalid, -2147221502);
    EXPECT_EQ(qeQueueFull, -2147221501);
}

TEST(Stack, TenPushesThenFullTenPopsReversedThenEmpty)
{
    clsStack s;
    EXPECT_EQ(s.StackSize(), 10);
    for (int i = 1; i <= 10; ++i)
        s.Push(i);
    expectRaised([&] { s.Push(11); }, seStackFull, QStringLiteral("clsStack.Push"), QStringLiteral("The Stack is full"));
    // The refused eleventh push must have left nothing behind, so the first pop gives 10.
    for (int i = 10; i >= 1; --i)
        EXPECT_EQ(s.Pop().value().toInt(), i);
    expectRaised([&] { s.Pop(); }, seNothingToPop, QStringLiteral("clsStack.Pop"), QStringLiteral("The Stack is Empty"));
}

TEST(Stack, SizesRefusedAndAccepted)
{
    clsStack s;
    // Zero and the negative number fail the lower check; 2147483647 is the largest qint32, which
    // the upper check excludes.
    for (qint32 bad : {0, -5, 2147483647})
        expectRaised([&] { s.setStackSize(bad); }, seStackSizeInvalid, QStringLiteral("clsStack.StackSize(Let)"), QString());
    EXPECT_EQ(s.StackSize(), 10);
    s.setStackSize(20);
    for (int i = 0; i < 20; ++i)
        s.Push(i);
    EXPECT_THROW(s.Push(20), RaisedError);
    // Below the items held: refused, nothing lost.
    expectRaised([&] { s.setStackSize(5); }, seStackSizeInvalid, QStringLiteral("clsStack.StackSize(Let)"), QString());
    // The top is 19, the last of the twenty values pushed, as both the push of 20 and the smaller
    // size were refused.
    EXPECT_EQ(s.Pop().value().toInt(), 19);
    s.setStackSize(2147483646);   // a bound, not an allocation
    EXPECT_EQ(s.StackSize(), 2147483646);
}

TEST(Queue, WrapsAndKeepsOrder)
{
    clsQueue q;
    EXPECT_EQ(q.QueueSize(), 10);
    EXPECT_EQ(q.ItemCount(), 0);
    EXPECT_TRUE(q.IsEmpty());
    for (int i = 1; i <= 10; ++i)
        q.Push(i);
    expectRaised([&] { q.Push(11); }, qeQueueFull, QStringLiteral("clsQueue.Push"), QStringLiteral("The Queue is full"));
    // Three pops leave 4 to 10, seven items, so the three pushes that follow fill the queue to its
    // capacity of 10 again.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(q.Pop().value().toInt(), i);
    for (int i = 11; i <= 13; ++i)
        q.Push(i);
    QList<int> popped;
    while (!q.IsEmpty())
        popped << q.Pop().value().toInt();
    EXPECT_EQ(popped, (QList<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    expectRaised([&] { q.Pop(); }, qeQueueEmpty, QStringLiteral("clsQueue.Pop"), QStringLiteral("The Queue is Empty"));
}

TEST(Queue, SizesRefusedAcceptedAndResizingKeepsOrder)
{
    clsQueue q;
    for (qint32 bad : {0, -5, 2147483647})
        expectRaised([&] { q.setQueueSize(bad); }, qeQueueSizeInvalid, QStringLiteral("clsQueue.QueueSize(Let)"), QString());
    EXPECT_EQ(q.QueueSize(), 10);
    q.setQueueSize(100);
    for (int i = 0; i < 100; ++i)
        q.Push(i);
    EXPECT_THROW(q.Push(100), RaisedError);

    // Items wrapping past the end: a resize keeps them in order; below the count is refused.
    clsQueue w;
    for (int i = 1; i <= 10; ++i)
        w.Push(i);
    // Seven pops leave 8, 9 and 10; four more pushes bring the count to 7. Size 6 is therefore
    // refused, while 7 is accepted and leaves the queue exactly full.
    for (int i = 0; i < 7; ++i)
        w.Pop();
    for (int i = 11; i <= 14; ++i)
        w.Push(i);   // 8..14 held, wrapped
    expectRaised([&] { w.setQueueSize(6); }, qeQueueSizeInvalid, QStringLiteral("clsQueue.QueueSize(Let)"), QString());
    w.setQueueSize(7);
    EXPECT_THROW(w.Push(15), RaisedError);
    w.setQueueSize(20);
    // The 15 refused at capacity 7 goes in once the bound is 20, and it must come out last.
    w.Push(15);
    QList<int> popped;
    while (!w.IsEmpty())
        popped << w.Pop().value().toInt();
    EXPECT_EQ(popped, (QList<int>{8, 9, 10, 11, 12, 13, 14, 15}));
    w.setQueueSize(2147483646);   // accepted without setting the room aside
    EXPECT_EQ(w.QueueSize(), 2147483646);
}

TEST(Queue, ObjectsComeBackTheSameAndTextsEqual)
{
    clsQueue q;
    clsStack s;
    auto obj = std::make_shared<QObject>();
    q.Push(std::shared_ptr<QObject>(obj));
    s.Push(std::shared_ptr<QObject>(obj));
    q.Push(QStringLiteral("text"));
    s.Push(QStringLiteral("text"));
    // The same two pushes come back in opposite orders: the stack gives the text first, the queue
    // the object.
    EXPECT_EQ(s.Pop().value().toString(), QStringLiteral("text"));
    EXPECT_EQ(s.Pop().object(), obj);
    EXPECT_EQ(q.Pop().object(), obj);
    EXPECT_EQ(q.Pop().value().toString(), QStringLiteral("text"));
}

}  // namespace
