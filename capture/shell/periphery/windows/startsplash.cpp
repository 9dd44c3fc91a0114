// The splash window of the capture program's start.
#include "capture/shell/periphery/windows/startsplash.h"

#include "capture/shell/periphery/windows/frmsplash.h"
#include "platform/widgetry/windows/screenfit.h"

#include <QCoreApplication>

// Owns the splash window of the start and passes the progress of the start on to it. The
// constructor shows it with four steps, later calls forward to it, and after Unload has destroyed
// it they leave the window alone.
StartSplash::StartSplash(bool floating) : m_splash(std::make_unique<frmSplash>()), m_floating(floating)
{
    m_splash->setNumberIcons(4);
    m_splash->SetIconInfo(1, QStringLiteral("LOCAL"), QStringLiteral("Local Settings"));
    m_splash->SetIconInfo(2, QStringLiteral("RECENG"), QStringLiteral("Recording Engine"));
    m_splash->SetIconInfo(3, QStringLiteral("OPENLOGS"), QStringLiteral("Logs"));
    m_splash->SetIconInfo(4, QStringLiteral("SERVICES"), QStringLiteral("Services"));
    ScreenFit::centreOnScreen(m_splash.get());   // a window manager may leave a splash in the corner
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

void StartSplash::setStepDone(int index, const QString& key, const QString& caption)
{
    if (m_splash)
        m_splash->SetIconInfo(qint16(index), key, caption);
}

void StartSplash::setFloating(bool on)
{
    // A start that asked for no floating wins over every later request.
    if (m_splash)
        m_splash->setFloating(on && m_floating);
}

void StartSplash::setAside(bool aside)
{
    // Requests nest: true, true, false leaves 1 and the splash hidden, and one more false gives 0
    // and shows it. The floor of 0 keeps a surplus false from cancelling a later true.
    m_aside = qMax(0, m_aside + (aside ? 1 : -1));
    if (!m_splash)
        return;
    if (m_aside > 0) {
        m_splash->hide();
    } else if (!m_splash->isVisible()) {
        m_splash->show();
        QCoreApplication::processEvents();   // painted before the start goes on
    }
}

void StartSplash::Unload()
{
    if (m_splash) {
        m_splash->Unload();
        m_splash.reset();
    }
}
