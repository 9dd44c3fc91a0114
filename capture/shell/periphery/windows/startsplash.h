// The splash window of the start: shown with its four pending steps, driven by the main window's
// load through its hooks, and unloaded once the main window shows (or the start gives up).
#pragma once

#include <QString>

#include <memory>

class frmSplash;
struct MainWindowHooks;

class StartSplash {
public:
    // Shows the splash; it stays above other windows unless `floating` is false (/UNFLOATSPLASH).
    explicit StartSplash(bool floating);
    ~StartSplash();
    StartSplash(const StartSplash&) = delete;
    StartSplash& operator=(const StartSplash&) = delete;

    void setAction(const QString& text);
    // The main window's splash hooks; this object must outlive the window's load.
    void Install(MainWindowHooks& hooks);
    void Unload();
    frmSplash* window() const { return m_splash.get(); }

private:
    std::unique_ptr<frmSplash> m_splash;
    bool m_floating;
};
