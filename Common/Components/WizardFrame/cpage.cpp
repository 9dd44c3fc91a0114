// Page records and the page order.
#include "Common/Components/WizardFrame/cpage.h"

#include "Common/Components/WizardFrame/cpageorder.h"
#include "Common/Components/WizardFrame/cwizardutilities.h"
#include "platform/errors/raisederror.h"

namespace {

// Keeps page records in a linked list whose nodes hold them, while each record points back weakly
// to its node and its order. CPageOrder::create lays down the two end records; others enter
// through InsertPage on a record already in the list, once the IsPageValid signal has admitted
// their identifier. Both Remove and ClearList store a record's neighbours before unlinking its
// node, so the record can still name them afterwards.
[[noreturn]] void raiseNotSet(const char* source)
{
    throw RaisedError(Wizard::kObjectNotSet, QString::fromLatin1(source),
                      QStringLiteral("Object variable or With block variable not set"));
}

// A missing node gives a null record, which is how the ends of the list report no neighbour.
std::shared_ptr<CPage> recordOf(const std::shared_ptr<clsLinkListNode>& node)
{
    return node ? node->Data().as<CPage>() : nullptr;
}

}  // namespace

// A live node is not enough: it may be held elsewhere after leaving the list, or its order may be
// gone.
bool CPage::isInOrder() const
{
    const auto node = m_listNode.lock();
    return node && node->isInList() && !m_parentOrder.expired();
}

// m_placed is never reset, so a removed record can be told from one that was never placed. Older
// remembered neighbours are dropped because the new node now answers.
void CPage::placeInOrder(const std::shared_ptr<clsLinkListNode>& node, const std::shared_ptr<CPageOrder>& order)
{
    m_listNode = node;
    m_parentOrder = order;
    m_placed = true;
    m_formerNext.reset();
    m_formerPrev.reset();
}

void CPage::rememberNeighbours()
{
    if (const auto node = m_listNode.lock()) {
        m_formerNext = recordOf(node->NextNode());
        m_formerPrev = recordOf(node->PrevNode());
    }
}

// Asks the node while it exists, then the remembered neighbours; only a record never placed
// raises. A remembered neighbour that has since been destroyed comes back as null.
std::shared_ptr<CPage> CPage::neighbour(bool next, const char* source) const
{
    if (const auto node = m_listNode.lock())
        return recordOf(next ? node->NextNode() : node->PrevNode());
    if (!m_placed)
        raiseNotSet(source);
    return next ? m_formerNext.lock() : m_formerPrev.lock();
}

std::shared_ptr<CPage> CPage::NextPage() const
{
    return neighbour(true, "Stepwright.CPage.NextPage");
}

std::shared_ptr<CPage> CPage::PrevPage() const
{
    return neighbour(false, "Stepwright.CPage.PrevPage");
}

void CPage::InsertPage(qint32 Position, const std::shared_ptr<CPage>& NewPage)
{
    const QString source = QStringLiteral("Stepwright.CPage.InsertPage");
    if (!NewPage)
        throw RaisedError(Wizard::kErrorBase, source, QStringLiteral("You can not insert nothing"));
    // All refusals come before the list is touched, so a failed call changes nothing.
    if (!isInOrder())
        raiseNotSet("Stepwright.CPage.InsertPage");
    const auto order = ParentOrder();
    if (!order->CheckPageValid(NewPage->PageID()))
        throw RaisedError(Wizard::kErrorBase, source, QStringLiteral("The specified page has not been added"));
    const auto node = ListNode();
    node->Insert(Position, DataValue(std::static_pointer_cast<QObject>(NewPage)));
    // The new node is now directly beside this one, so it is fetched from the side it was inserted
    // on.
    NewPage->placeInOrder(Position == After ? node->NextNode() : node->PrevNode(), order);
}

void CPage::Remove()
{
    // The identifier is tested, not the position, and before the membership check, so even an
    // unplaced record with the welcome identifier gets this refusal.
    if (m_pageId == Wizard::kWelcomeStep || m_pageId == Wizard::kFinishStep)
        throw RaisedError(Wizard::kErrorBase, QStringLiteral("Stepwright.CPage.Remove"),
                          QStringLiteral("Can not remove the first or last pages.  These are preset and non-configurable"));
    if (!isInOrder())
        raiseNotSet("Stepwright.CPage.Remove");
    rememberNeighbours();
    ListNode()->Remove();
}

std::shared_ptr<CPage> CWizardUtilities::MakeWizardPage(qint32 PageID, const QString& Headline,
                                                        const QString& SubHeadline, const DataValue& UserData,
                                                        const QIcon& StepIcon)
{
    auto page = std::make_shared<CPage>();
    page->setPageID(PageID);
    page->letUserData(UserData);
    page->setHeadline(Headline);
    page->setSubHeadline(SubHeadline);
    page->setIcon(StepIcon);
    return page;
}

std::shared_ptr<CPageOrder> CPageOrder::create()
{
    // The shared owner must exist before placeInOrder, which keeps a weak reference to it.
    std::shared_ptr<CPageOrder> order(new CPageOrder());
    order->m_oPageOrder = clsLinkList::create();
    const auto welcome = CWizardUtilities::MakeWizardPage(Wizard::kWelcomeStep, QString(), QString(), DataValue(0));
    order->m_oPageOrder->Add(DataValue(std::static_pointer_cast<QObject>(welcome)));
    welcome->placeInOrder(order->m_oPageOrder->StartNode(), order);
    const auto finish = CWizardUtilities::MakeWizardPage(Wizard::kFinishStep, QString(), QString(), DataValue(0));
    order->m_oPageOrder->Add(DataValue(std::static_pointer_cast<QObject>(finish)));
    finish->placeInOrder(order->m_oPageOrder->EndNode(), order);

    // A raw pointer is captured because a shared one, held by the connection of the order's own
    // list, would keep the order alive.
    CPageOrder* self = order.get();
    QObject::connect(order->m_oPageOrder.get(), &clsLinkList::ListWalk, order.get(),
                     [self](qint32, std::shared_ptr<clsLinkListNode>& node, bool&, qint16 iUserData) {
                         if (iUserData != 0 || !node)
                             return;
                         // The ends are judged by position: a page inserted before the welcome
                         // record is kept, and the welcome record is then removed.
                         if (node == self->m_oPageOrder->StartNode() || node == self->m_oPageOrder->EndNode())
                             return;
                         if (node->Data().isObject()) {
                             if (const auto page = node->Data().as<CPage>()) {
                                 // Only object data is replaced, by a null object; numbers and
                                 // texts stay readable in the removed record.
                                 if (page->UserData().isObject())
                                     page->setUserData(nullptr);
                                 page->rememberNeighbours();
                             }
                         }
                         node->Remove();   // the walk goes on from its former successor
                     });
    return order;
}

CPageOrder::~CPageOrder()
{
    // The ListWalk connection still works here, as the QObject base is destroyed only after this
    // body.
    if (m_oPageOrder)
        ClearList();
}

void CPageOrder::ClearList()
{
    m_oPageOrder->WalkList(lwdForward, 0);
}

std::shared_ptr<CPage> CPageOrder::FirstPage() const
{
    return recordOf(m_oPageOrder->StartNode());
}

std::shared_ptr<CPage> CPageOrder::LastPage() const
{
    return recordOf(m_oPageOrder->EndNode());
}

bool CPageOrder::CheckPageValid(qint32 PageID)
{
    // Listeners write through the reference, so with several of them the last one to answer
    // decides.
    bool valid = false;
    emit IsPageValid(PageID, valid);
    return valid;
}

QList<std::shared_ptr<CPage>> CPageOrder::pages() const
{
    QList<std::shared_ptr<CPage>> out;
    for (auto node = m_oPageOrder->StartNode(); node; node = node->NextNode())
        out << recordOf(node);
    return out;
}
