// One page record of a wizard: the step that shows it, its header texts and icon, and the host's data.
#pragma once

#include "Common/Components/Datastores/datavalue.h"
#include "Common/Components/WizardFrame/wizardtypes.h"

#include <QIcon>
#include <QObject>

#include <memory>

class clsLinkListNode;
class CPageOrder;

class CPage : public QObject {
    Q_OBJECT
public:
    CPage() = default;

    qint32 PageID() const { return m_pageId; }
    void setPageID(qint32 id) { m_pageId = id; }
    QString Headline() const { return m_headline; }
    void setHeadline(const QString& text) { m_headline = text; }
    QString SubHeadline() const { return m_subHeadline; }
    void setSubHeadline(const QString& text) { m_subHeadline = text; }
    QIcon Icon() const { return m_icon; }           // a null icon is none
    void setIcon(const QIcon& icon) { m_icon = icon; }
    DataValue UserData() const { return m_userData; }
    void letUserData(const DataValue& value) { m_userData = value; }   // a copy (or the object it holds)
    void setUserData(std::shared_ptr<QObject> object) { m_userData = DataValue(std::move(object)); }

    // The neighbours in the order; none at its ends. A record taken out of its order still reports
    // the neighbours it had. A record never placed in an order raises 91.
    std::shared_ptr<CPage> NextPage() const;
    std::shared_ptr<CPage> PrevPage() const;
    // Places NewPage directly after (After) or before (any other value) this record. Raises
    // &H80040000 "You can not insert nothing" or "The specified page has not been added"; 91 when
    // this record is not in an order. The order is unchanged by a refusal.
    void InsertPage(qint32 Position, const std::shared_ptr<CPage>& NewPage);
    // Takes this record out of its order. The welcome and finish identifiers are refused
    // (&H80040000), as is a record not in an order (91).
    void Remove();

    // Inside the library.
    std::shared_ptr<clsLinkListNode> ListNode() const { return m_listNode.lock(); }
    std::shared_ptr<CPageOrder> ParentOrder() const { return m_parentOrder.lock(); }
    bool isInOrder() const;
    void placeInOrder(const std::shared_ptr<clsLinkListNode>& node, const std::shared_ptr<CPageOrder>& order);
    // Called just before the record's node leaves the list, so the record can still name its neighbours.
    void rememberNeighbours();

private:
    std::shared_ptr<CPage> neighbour(bool next, const char* source) const;

    qint32 m_pageId = 0;
    QString m_headline;
    QString m_subHeadline;
    QIcon m_icon;
    DataValue m_userData;
    // Back references: they keep neither the node nor the order alive.
    std::weak_ptr<clsLinkListNode> m_listNode;
    std::weak_ptr<CPageOrder> m_parentOrder;
    bool m_placed = false;
    std::weak_ptr<CPage> m_formerNext;
    std::weak_ptr<CPage> m_formerPrev;
};
