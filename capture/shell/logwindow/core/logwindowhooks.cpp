// The log window's hooks into windows of other parts of the program.
#include "capture/shell/logwindow/core/logwindowhooks.h"

// Each accessor returns a reference to its own function-local static, so an owner installs a hook
// by assigning through the call and it holds process-wide. Calling an empty hook throws
// std::bad_function_call, so callers test it first.
std::function<ILogSettingsForm*(qint16)>& LogWindowHooks::findLogSettings()
{
    static std::function<ILogSettingsForm*(qint16)> hook;
    return hook;
}

std::function<void(qint16, QWidget*)>& LogWindowHooks::openLogSettings()
{
    static std::function<void(qint16, QWidget*)> hook;
    return hook;
}

std::function<void(std::shared_ptr<CLog>, std::shared_ptr<CStream>)>& LogWindowHooks::startEditLogWizard()
{
    static std::function<void(std::shared_ptr<CLog>, std::shared_ptr<CStream>)> hook;
    return hook;
}

void LogWindowHooks::reset()
{
    findLogSettings() = nullptr;
    openLogSettings() = nullptr;
    startEditLogWizard() = nullptr;
}
