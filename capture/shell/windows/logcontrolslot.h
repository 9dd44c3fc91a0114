// One log window of the main window's list: the log window proper in its place in the MDI area.
#pragma once

#include "capture/shell/core/ilogwindow.h"

#include <QPointer>

class ILogControlParent;
class LogControl;
class QMdiArea;
class QMdiSubWindow;
class frmLogControl;

class LogControlSlot : public ILogWindow {
public:
    LogControlSlot(ILogControlParent* parentForm, QMdiArea* area);
    ~LogControlSlot() override;

    qint16 logNum() const override;
    void setLogNum(qint16 number) override;
    CLogRecorder* Logger() const override;
    void Clean() override;
    void ShowWindow() override;
    void SetDisplayStatus(int status, const QString& toolTip) override;
    void MoveTo(int leftTwips, int topTwips) override;

    frmLogControl* Form() const { return m_form; }
    LogControl& Control() const;

private:
    QPointer<QMdiSubWindow> m_sub;
    frmLogControl* m_form = nullptr;
};
