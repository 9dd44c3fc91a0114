// The order of a wizard's pages: the welcome record first, the finish record last, the host's
// records between, kept in a linked list.
#pragma once

#include "Common/Components/Datastores/clslinklist.h"
#include "Common/Components/WizardFrame/cpage.h"

#include <QObject>

#include <memory>

class CPageOrder : public QObject, public std::enable_shared_from_this<CPageOrder> {
    Q_OBJECT
public:
    static std::shared_ptr<CPageOrder> create();
    ~CPageOrder() override;

    // Removes every record but the first and the last; object user data of the removed records is let go.
    void ClearList();
    std::shared_ptr<CPage> FirstPage() const;
    std::shared_ptr<CPage> LastPage() const;

    // Inside the library.
    bool CheckPageValid(qint32 PageID);   // asks IsPageValid; false when nobody answers
    std::shared_ptr<clsLinkList> PageList() const { return m_oPageOrder; }
    QList<std::shared_ptr<CPage>> pages() const;   // first to last

signals:
    void IsPageValid(qint32 PageID, bool& bValid);

private:
    CPageOrder() = default;
    std::shared_ptr<clsLinkList> m_oPageOrder;
};
