// An open per-log settings dialog, as a log window sees it: it locks pages while its log records,
// closes, and comes to the front. The log window finds it through its parent
// (ILogControlParent::FindLogSettings).
#pragma once

#include <QtGlobal>

class QWidget;

class ILogSettingsForm {
public:
    virtual ~ILogSettingsForm() = default;
    virtual qint16 logNum() const = 0;
    virtual bool isShown() const = 0;
    virtual void DisableTab(int tab) = 0;
    virtual void EnableTab(int tab) = 0;
    virtual void closeForm() = 0;
    // Shows the dialog modeless with this owner and gives it the focus.
    virtual void showModeless(QWidget* owner) = 0;
};
