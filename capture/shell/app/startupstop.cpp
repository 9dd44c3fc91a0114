// A termination signal while the program starts.
#include "capture/shell/app/startupstop.h"

#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/terminationsignals.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"

#include <QApplication>
#include <QDialog>

namespace {
// How soon the window below a closed one, or one opened meanwhile, is closed in turn.
constexpr int kNextWindowMs = 50;
}  // namespace

StartUpStop::StartUpStop(TerminationSignals& termination, CaptureStartup& startup) : m_startup(startup)
{
    m_closing.setInterval(kNextWindowMs);
    connect(&m_closing, &QTimer::timeout, this, &StartUpStop::closeTopWindow);
    m_connection = connect(&termination, &TerminationSignals::terminationRequested, this, &StartUpStop::onSignal);
}

StartUpStop::~StartUpStop() = default;

void StartUpStop::End()
{
    disconnect(m_connection);
    m_closing.stop();
}

void StartUpStop::onSignal(int signalNumber)
{
    if (m_signal)
        return;
    WriteDebugLog(QStringLiteral("Termination signal %1 during start-up: the start ends at its next box, else the "
                                 "program closes once started")
                      .arg(signalNumber),
                  dlProcedure);
    m_signal = signalNumber;
    m_startup.Stop();
    closeTopWindow();
    m_closing.start();
}

void StartUpStop::closeTopWindow()
{
    // What waits with the event loop turning under the window (the wizard's commit, a log's files)
    // finishes first: the window goes once it is over.
    if (GeneralUtilities::LoopTurningWaits() > 0)
        return;
    QWidget* top = QApplication::activeModalWidget();
    if (!top)
        return;
    WriteDebugLog(QStringLiteral("Closing \"%1\": the program is stopping").arg(top->windowTitle()), dlProcedure);
    if (auto* dialog = qobject_cast<QDialog*>(top))
        dialog->reject();
    else
        top->close();
}
