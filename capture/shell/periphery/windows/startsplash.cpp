#include "capture/shell/periphery/windows/startsplash.h"

#include "capture/shell/periphery/windows/frmsplash.h"
#include "capture/shell/windows/mainwindowhooks.h"

#include <QCoreApplication>

StartSplash::StartSplash(bool floating) : m_splash(std::make_unique<frmSplash>()), m_floating(floating)
{
    m_splash->setNumberIcons(4);
    m_splash->SetIconInfo(1, QStringLiteral("LOCAL"), QStringLiteral("Local Settings"));
    m_splash->SetIconInfo(2, QStringLiteral("RECENG"), QStringLiteral("Recording Engine"));
    m_splash->SetIconInfo(3, QStringLiteral("OPENLOGS"), QStringLiteral("Logs"));
    m_splash->SetIconInfo(4, QStringLiteral("SERVICES"), QStringLiteral("Services"));
    m_splash->show();
    m_splash->setFloating(m_floating);
    QCoreApplication::processEvents();
}

StartSplash::~StartSplash() = default;

void StartSplash::setAction(const QString& text)
{
    if (m_splash)
        m_splash->setCurrentAction(text);
}

void StartSplash::Install(MainWindowHooks& hooks)
{
    hooks.splashAction = [this](const QString& text) { setAction(text); };
    hooks.splashIcon = [this](int index, const QString& key, const QString& caption) {
        if (m_splash)
            m_splash->SetIconInfo(qint16(index), key, caption);
    };
    hooks.splashLoaded = [this] { return bool(m_splash); };
    hooks.splashFloating = [this](bool on) {
        if (m_splash)
            m_splash->setFloating(on && m_floating);
    };
    hooks.unloadSplash = [this] { Unload(); };
}

void StartSplash::Unload()
{
    if (m_splash) {
        m_splash->Unload();
        m_splash.reset();
    }
}
