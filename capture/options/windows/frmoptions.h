// The capture program's options window: a category tree and one page at a time, committed by
// Apply. Each page is a class of its own (options*page.h); the window holds the tree, the child
// list, the buttons, the grid editor and the keys that count as the operator's activity. It opens
// centred over the main window within the screen's free area; on a small screen at a large font
// the tree keeps only the width its captions need and the pages' rows of controls break into lines
// (FlowLayout) before a page scrolls sideways.
#pragma once

#include "capture/options/core/ioptionshost.h"
#include "capture/options/core/optionsapply.h"
#include "capture/options/windows/optionsbackuppage.h"
#include "capture/options/windows/optionscalibrationpage.h"
#include "capture/options/windows/optionsdirectorypage.h"
#include "capture/options/windows/optionsemailpage.h"
#include "capture/options/windows/optionsgeneralpage.h"
#include "capture/options/windows/optionshardwarepage.h"
#include "capture/options/windows/optionslockpage.h"
#include "capture/options/windows/optionslogprocpage.h"
#include "capture/options/windows/optionspage.h"
#include "capture/options/windows/optionsserialpage.h"
#include "capture/options/windows/optionssoundpage.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

class OptionsGridEditor;
class QFrame;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class bdSerial;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    frmOptions(IOptionsHost& host, QWidget* owner = nullptr, OptionsWindowHooks hooks = {});
    ~frmOptions() override;

    // The tree keys in the order the nodes are added.
    static QStringList TreeKeys();

    QTreeWidget* tvwCats = nullptr;
    QTreeWidget* lvwChildNodes = nullptr;
    QStackedWidget* pages = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;
    bdSerial* Lineloom1 = nullptr;
    QLineEdit* txtInput = nullptr;

    // The pages, in the tree's order.
    OptionsGeneralPage* generalPage = nullptr;
    OptionsHardwarePage* hardwarePage[3] = {};
    OptionsSerialPage* serialPage = nullptr;
    OptionsDirectoryPage* directoryPage = nullptr;
    OptionsSoundPage* soundPage = nullptr;
    OptionsLockPage* lockPage = nullptr;
    OptionsEmailPage* emailPage = nullptr;
    OptionsBackupPage* backupPage = nullptr;
    OptionsCalibrationPage* calibrationPage = nullptr;
    OptionsLogProcPage* logProcPage = nullptr;

    // The frame of a tree key ("GENERAL" ...), nullptr for the grouping keys.
    QFrame* Page(const QString& key) const { return m_frames.value(key); }
    // The page showing now (a frame or the child list).
    QWidget* CurrentPage() const;
    void SelectPage(const QString& key);
    bool ApplySettings();
    OptionsModel& Model() { return m_model; }

    void RefreshAdminList() { emailPage->RefreshAdminList(); }
    void RefreshSerialList() { serialPage->RefreshSerialList(); }
    void ShowAutoLogonStatus() { generalPage->ShowAutoLogonStatus(); }

    // Lets tests answer the modal show.
    static void setRunner(std::function<void(frmOptions&)> runner);
    void run();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTree();
    void buildPages();
    template <typename P>
    P* addPage(P* page);
    void showNode(QTreeWidgetItem* node);
    void loadControls();
    // Tab goes from the tree through the page to OK, Cancel and Apply.
    void orderTabStops(QWidget* pageArea);

    IOptionsHost& m_host;
    OptionsWindowHooks m_hooks;
    OptionsModel m_model;
    OptionsPageContext m_context;
    OptionsGridEditor* m_gridEditor = nullptr;
    std::vector<OptionsPage*> m_pageList;
    QHash<QString, QFrame*> m_frames;
    QHash<QString, QTreeWidgetItem*> m_nodes;
    QWidget* m_current = nullptr;
};

// Installs the folder browser and the message box of the settings backup's restore.
void InstallBackupWindowHooks();

// A host's boxes as the capture program shows them: message boxes with the program's title, and
// a refused value's page selected in the options window showing it.
class OptionsHostBoxes : public IOptionsHost {
public:
    ~OptionsHostBoxes() override;
    void Warn(const QString& text) override;
    void Inform(const QString& text) override;
    bool Ask(const QString& text) override;
    // The options window selects the page itself (OptionsModel::onSelectPage).
    void SelectPage(const QString& key) override { Q_UNUSED(key); }
    void SetBusy(bool busy) override;

private:
    bool m_busy = false;
};
