// The splash window of the start: shown with its four pending steps, driven by the start-up and the
// main window's load (through the program's hooks), and unloaded once the main window shows (or
// the start gives up).
#pragma once

#include <QString>

#include <memory>

class frmSplash;

class StartSplash {
public:
    // Shows the splash; it stays above other windows unless `floating` is false (/UNFLOATSPLASH).
    explicit StartSplash(bool floating);
    ~StartSplash();
    StartSplash(const StartSplash&) = delete;
    StartSplash& operator=(const StartSplash&) = delete;

    void setAction(const QString& text);
    // A finished step: its picture (by key) and caption.
    void setStepDone(int index, const QString& key, const QString& caption);
    // Above other windows while on, unless the start asked for it never to float.
    void setFloating(bool on);
    // Gives way to a window the start shows (the first-run wizard, a box, the update notice):
    // hidden from the first call with true until as many calls with false have come.
    void setAside(bool aside);
    bool isLoaded() const { return bool(m_splash); }
    void Unload();
    frmSplash* window() const { return m_splash.get(); }

private:
    std::unique_ptr<frmSplash> m_splash;
    bool m_floating;
    int m_aside = 0;
};
