// The windows a log window opens that belong to other parts of the program: the per-log settings
// dialog and the edit-log wizard. Their owners fill these hooks; an empty hook leaves the settings
// button without that road (the window shows the button disabled).
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class CLog;
class CStream;
class QWidget;

// An open per-log settings dialog, as a log window sees it.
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

struct LogWindowHooks {
    // The open settings dialog of a log number, or nullptr.
    static std::function<ILogSettingsForm*(qint16 logNum)>& findLogSettings();
    // Creates a settings dialog for the log number and shows it modeless with this owner.
    static std::function<void(qint16 logNum, QWidget* owner)>& openLogSettings();
    // Runs the edit-log wizard on a log's settings (modal).
    static std::function<void(std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream)>& startEditLogWizard();
    // Empties all three (tests).
    static void reset();
};
