// A page frame of the setup wizard window and what the window offers its pages. Each page class
// fills its controls from the run when it is shown (LoadPage) and stores, checks and applies its
// conditional pages when it is left (SavePage). Boxes go through MsgBox, folder choosers through
// ShellDialogs, so tests answer both.
#pragma once

#include "capture/wizard/core/wizardflow.h"

#include <QWidget>

class CLogRecorder;
class WizardManager;
class WizardPage;

class WizardPageHost {
public:
    virtual ~WizardPageHost() = default;
    virtual WizardRunState& Run() = 0;
    virtual WizardFlow& Flow() = 0;
    // The frame (MainAVWizard): current page, order, headline, buttons.
    virtual WizardManager* Frame() = 0;
    // Moves the focus to a control once the page is shown (a short single-shot timer).
    virtual void SetFocusLater(QWidget* control) = 0;
    // Another page frame of the window by page identifier (nullptr when none is registered).
    virtual WizardPage* Page(qint32 pageId) = 0;
    // The capture program's loaded logs (numbered 1 to the count) and the recorder of one of them:
    // the planner shows them beside the run's logs and saves into a running one.
    virtual int GetLogCount() = 0;
    virtual CLogRecorder* GetLogRecorder(int logNum) = 0;
};

class WizardPage : public QWidget {
    Q_OBJECT
public:
    WizardPage(WizardPageHost& host, qint32 pageId, QWidget* parent = nullptr)
        : QWidget(parent), m_host(host), m_pageId(pageId)
    {
    }

    qint32 PageId() const { return m_pageId; }

    // Once, when the window loads (fill lists, set defaults), before the run's first log exists.
    virtual void FormLoad() {}
    // The page has become current; direction is Forward or Backward.
    virtual void LoadPage(qint32 direction) = 0;
    // The page is about to be left; set cancel to keep the operator on it.
    virtual void SavePage(qint32 direction, bool& cancel) = 0;

    // Rebuilds what the page shows of the run's logic units after they changed (the logic line
    // list of a log's lines page); pages that show none keep this.
    virtual void FillLogicLineList() {}

protected:
    WizardPageHost& Host() { return m_host; }
    WizardRunState& Run() { return m_host.Run(); }
    WizardFlow& Flow() { return m_host.Flow(); }

private:
    WizardPageHost& m_host;
    qint32 m_pageId;
};
