// Page records and the page order: preset ends, insertion, removal, clearing and refusals.
#include "Common/Components/WizardFrame/cpageorder.h"
#include "Common/Components/WizardFrame/cwizardutilities.h"
#include "platform/errors/raisederror.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// An order whose owner admits the steps in `steps` (0 and 99 always).
struct OrderFixture {
    // Created before the constructor body connects the listener, which works because create places
    // its two records without asking IsPageValid.
    std::shared_ptr<CPageOrder> order = CPageOrder::create();
    // The refusal test relies on 50 being absent here.
    std::set<qint32> steps{0, 99, 1, 2, 3, 7};
    OrderFixture()
    {
        // The lambda holds this fixture's address, so the fixture must stay in place for as long
        // as the order can emit.
        QObject::connect(order.get(), &CPageOrder::IsPageValid,
                         [this](qint32 id, bool& valid) { valid = steps.count(id) > 0; });
    }
    // Lists the order as readable names, with the identifier standing in for an empty headline, so
    // a new order reads "0", "99".
    QList<QString> names() const
    {
        QList<QString> out;
        for (const auto& p : order->pages())
            out << (p->Headline().isEmpty() ? QString::number(p->PageID()) : p->Headline());
        return out;
    }
};

std::shared_ptr<CPage> page(qint32 id, const QString& name, const DataValue& data = DataValue(0))
{
    return CWizardUtilities::MakeWizardPage(id, name, QString(), data);
}

// Runs the call and compares the error's number, source and text. An empty text skips the
// description check, and an exception of another type passes through to the test runner.
void expectRaised(const std::function<void()>& call, qint32 number, const QString& source, const QString& text)
{
    try {
        call();
        ADD_FAILURE() << "not refused: " << text.toStdString();
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, number) << text.toStdString();
        EXPECT_EQ(e.Source, source) << text.toStdString();
        if (!text.isEmpty()) {
            EXPECT_EQ(e.Description, text);
        }
    }
}

TEST(PageOrder, NewOrderHoldsTheTwoPresetRecords)
{
    OrderFixture f;
    const auto first = f.order->FirstPage(), last = f.order->LastPage();
    EXPECT_EQ(first->PageID(), 0);
    EXPECT_EQ(last->PageID(), 99);
    // With nothing between them, the two records are direct neighbours, and the outer sides give
    // null.
    EXPECT_EQ(first->NextPage(), last);
    EXPECT_FALSE(last->NextPage());
    EXPECT_FALSE(first->PrevPage());
    for (const auto& p : {first, last}) {
        EXPECT_TRUE(p->Headline().isEmpty());
        EXPECT_TRUE(p->SubHeadline().isEmpty());
        EXPECT_TRUE(p->Icon().isNull());
        EXPECT_EQ(p->UserData().value(), QVariant(0));
    }
}

TEST(PageOrder, InsertionsBuildTheOrder)
{
    OrderFixture f;
    // Inserting before the finish record each time works as appending, so A and B keep the order
    // of the calls.
    f.order->LastPage()->InsertPage(Before, page(1, QStringLiteral("A")));
    f.order->LastPage()->InsertPage(Before, page(2, QStringLiteral("B")));
    EXPECT_EQ(f.names(), (QList<QString>{"0", "A", "B", "99"}));
    // Inserting after the welcome record puts C ahead of the earlier pages.
    f.order->FirstPage()->InsertPage(After, page(3, QStringLiteral("C")));
    EXPECT_EQ(f.names(), (QList<QString>{"0", "C", "A", "B", "99"}));
    // The records know their neighbours both ways.
    const auto c = f.order->FirstPage()->NextPage();
    EXPECT_EQ(c->Headline(), QStringLiteral("C"));
    EXPECT_EQ(c->PrevPage(), f.order->FirstPage());
    EXPECT_EQ(c->NextPage()->Headline(), QStringLiteral("A"));
    // Before the welcome record is allowed and moves the first record.
    f.order->FirstPage()->InsertPage(Before, page(7, QStringLiteral("X")));
    // FirstPage follows the start of the list, not identifier 0, so X with identifier 7 is now
    // first.
    EXPECT_EQ(f.order->FirstPage()->Headline(), QStringLiteral("X"));
}

TEST(PageOrder, RefusalsLeaveTheOrderAsItWas)
{
    OrderFixture f;
    f.order->LastPage()->InsertPage(Before, page(1, QStringLiteral("A")));
    const auto a = f.order->FirstPage()->NextPage();
    // This record is placed and taken out again, which leaves it with remembered neighbours but no
    // membership.
    const auto removed = page(2, QStringLiteral("R"));
    a->InsertPage(After, removed);
    removed->Remove();
    // Its identifier 3 is admitted, so the refusals below come from its missing place in an order
    // and not from the validity check.
    const auto neverPlaced = page(3, QStringLiteral("N"));
    const QString insert = QStringLiteral("Stepwright.CPage.InsertPage");
    const QString remove = QStringLiteral("Stepwright.CPage.Remove");
    struct Case { const char* what; std::function<void()> call; qint32 number; QString source; QString text; };
    // The calls are stored as lambdas and run only in the loop, one at a time. The record with
    // identifier 0 was never placed, yet expects the preset-page text because Remove tests the
    // identifier first. Rows with an empty text check only number and source.
    const Case cases[] = {
        {"nothing", [&] { a->InsertPage(After, nullptr); }, Wizard::kErrorBase, insert, QStringLiteral("You can not insert nothing")},
        {"no step", [&] { a->InsertPage(After, page(50, QStringLiteral("Z"))); }, Wizard::kErrorBase, insert,
         QStringLiteral("The specified page has not been added")},
        {"welcome", [&] { f.order->FirstPage()->Remove(); }, Wizard::kErrorBase, remove,
         QStringLiteral("Can not remove the first or last pages.  These are preset and non-configurable")},
        {"finish", [&] { f.order->LastPage()->Remove(); }, Wizard::kErrorBase, remove,
         QStringLiteral("Can not remove the first or last pages.  These are preset and non-configurable")},
        {"host record with id 0", [&] { page(0, QStringLiteral("Q"))->Remove(); }, Wizard::kErrorBase, remove,
         QStringLiteral("Can not remove the first or last pages.  These are preset and non-configurable")},
        {"second removal", [&] { removed->Remove(); }, 91, remove, QString()},
        {"insert on a removed record", [&] { removed->InsertPage(After, page(1, QStringLiteral("S"))); }, 91, insert, QString()},
        {"remove never placed", [&] { neverPlaced->Remove(); }, 91, remove, QString()},
        {"insert on never placed", [&] { neverPlaced->InsertPage(Before, page(1, QStringLiteral("S"))); }, 91, insert, QString()},
        {"next of never placed", [&] { neverPlaced->NextPage(); }, 91, QStringLiteral("Stepwright.CPage.NextPage"), QString()},
        {"prev of never placed", [&] { neverPlaced->PrevPage(); }, 91, QStringLiteral("Stepwright.CPage.PrevPage"), QString()},
    };
    for (const Case& c : cases) {
        expectRaised(c.call, c.number, c.source, c.text);
        // Checked after each refusal, so a change is pinned on the case that made it; the count of
        // 3 is welcome, A and finish.
        EXPECT_EQ(f.names(), (QList<QString>{"0", "A", "99"})) << c.what;
        EXPECT_EQ(f.order->PageList()->count(), 3) << c.what;
    }
}

TEST(PageOrder, RemovedRecordsLinkTheirNeighboursAndRememberThem)
{
    OrderFixture f;
    // All three share identifier 1: the order asks only whether an identifier is admitted and does
    // not refuse duplicates.
    for (const char* n : {"A", "B", "C"})
        f.order->LastPage()->InsertPage(Before, page(1, QString::fromLatin1(n)));
    // Two steps from the welcome record pass A and reach B.
    const auto b = f.order->FirstPage()->NextPage()->NextPage();
    b->Remove();
    EXPECT_EQ(f.names(), (QList<QString>{"0", "A", "C", "99"}));
    // B is out of the list, so C and A come from what rememberNeighbours stored just before the
    // unlinking.
    EXPECT_EQ(b->NextPage()->Headline(), QStringLiteral("C"));
    EXPECT_EQ(b->PrevPage()->Headline(), QStringLiteral("A"));
    EXPECT_EQ(f.order->FirstPage()->NextPage()->NextPage()->Headline(), QStringLiteral("C"));
}

TEST(PageOrder, ClearListKeepsTheEndsAndLetsObjectDataGo)
{
    OrderFixture f;
    auto obj = std::make_shared<QObject>();
    // The record now shares ownership of obj with the local variable.
    const auto withObject = page(1, QStringLiteral("O"), DataValue(std::shared_ptr<QObject>(obj)));
    const auto withNumber = page(2, QStringLiteral("N"), DataValue(3));
    const auto withText = page(3, QStringLiteral("T"), DataValue(QStringLiteral("t")));
    for (const auto& p : {withObject, withNumber, withText})
        f.order->LastPage()->InsertPage(Before, p);
    f.order->ClearList();
    EXPECT_EQ(f.names(), (QList<QString>{"0", "99"}));
    // The two ends must be linked directly again once the three nodes between them are gone.
    EXPECT_EQ(f.order->FirstPage()->NextPage(), f.order->LastPage());
    // The data still counts as an object but holds null, which tells a released object from a
    // plain value.
    EXPECT_TRUE(withObject->UserData().isObject());
    EXPECT_FALSE(withObject->UserData().object());
    // A count of 1 leaves only the local obj, so the record has let go although the test still
    // holds the record itself.
    EXPECT_EQ(obj.use_count(), 1);
    EXPECT_EQ(withNumber->UserData().value(), QVariant(3));
    EXPECT_EQ(withText->UserData().value().toString(), QStringLiteral("t"));
    EXPECT_FALSE(withNumber->isInOrder());
    // A cleared record fails like any removed one, as it is no longer in an order.
    EXPECT_THROW(withNumber->Remove(), RaisedError);
    // The records still outlive the order's end.
    std::weak_ptr<CPageOrder> weak = f.order;
    // Records refer to the order weakly and the walk handler holds a raw pointer, so dropping this
    // reference must end it.
    f.order.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(withNumber->PageID(), 2);
}

TEST(PageOrder, UnansweredOrderRefusesEveryInsertion)
{
    // No listener is connected here, so CheckPageValid returns its initial false even for an
    // identifier the fixture would admit.
    auto order = CPageOrder::create();
    expectRaised([&] { order->FirstPage()->InsertPage(After, page(1, QStringLiteral("A"))); }, Wizard::kErrorBase,
                 QStringLiteral("Stepwright.CPage.InsertPage"), QStringLiteral("The specified page has not been added"));
}

TEST(PageOrder, MakeWizardPageCopiesValuesAndKeepsObjects)
{
    const auto p = CWizardUtilities::MakeWizardPage(5, QStringLiteral("Title"), QStringLiteral("Sub"), DataValue(2));
    EXPECT_EQ(p->PageID(), 5);
    EXPECT_EQ(p->Headline(), QStringLiteral("Title"));
    EXPECT_EQ(p->SubHeadline(), QStringLiteral("Sub"));
    EXPECT_TRUE(p->Icon().isNull());
    EXPECT_EQ(p->UserData().value(), QVariant(2));
    // The factory only fills in the fields; a place comes later, through InsertPage.
    EXPECT_FALSE(p->isInOrder());
    auto obj = std::make_shared<QObject>();
    const auto q = CWizardUtilities::MakeWizardPage(6, QString(), QString(), DataValue(std::shared_ptr<QObject>(obj)));
    // The same pointer must come back, not a copy of the object.
    EXPECT_EQ(q->UserData().object(), obj);
}

}  // namespace
