// The operator's exit waiting for the last conversions, with their progress.
#include "capture/shell/windows/closingconversions.h"

#include "capture/engine/conversionqueue.h"
#include "shared/general/settingskeys.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// Shows how far the conversion queue is while the program's exit waits for it, and lets the
// operator leave the rest. The queue's Changed signal drives refresh(), which works out the texts
// and the bar from the queue's current state. The button, Escape and a close request all end in
// leave(), which acts once; none of them closes the window, which its owner hides when the queue
// has finished.
ClosingConversions::ClosingConversions(ConversionQueue& queue, int leaveBoundMs, QWidget* owner)
    : QDialog(owner), m_queue(queue), m_leaveBoundMs(leaveBoundMs)
{
    setObjectName(QStringLiteral("ClosingConversions"));
    setWindowTitle(SettingsKeys::kProgramTitle);
    // Only this window takes the operator's input while the program ends.
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblFile = new QLabel(this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    prgConversions = new QProgressBar(this);
    prgConversions->setObjectName(QStringLiteral("prgConversions"));
    prgConversions->setTextVisible(false);
    cmdLeave = new QPushButton(QStringLiteral("&Leave the Rest for the Next Start"), this);
    cmdLeave->setObjectName(QStringLiteral("cmdLeave"));
    // A dialog's push buttons are auto-default, so without this the Enter key could leave the rest
    // by accident.
    cmdLeave->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdLeave);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblProgress);
    layout->addWidget(lblFile);
    layout->addWidget(prgConversions);
    layout->addLayout(buttons);
    connect(cmdLeave, &QPushButton::clicked, this, [this] { leave(); });
    connect(&m_queue, &ConversionQueue::Changed, this, [this] { refresh(); });
    m_total = m_queue.Pending();
    refresh();
}

void ClosingConversions::refresh()
{
    const int pending = m_queue.Pending();
    // The total only grows, so done is never negative. With a total of 3 and 2 pending, 1 of 3 is
    // done; if 5 were pending, the total would become 5 with 0 done.
    m_total = std::max(m_total, pending);
    const int done = m_total - pending;
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty queue gets 0 to 1.
    prgConversions->setRange(0, std::max(1, m_total));
    prgConversions->setValue(done);
    QStringList names;
    for (const QString& target : m_queue.RunningTargets())
        names << QFileInfo(target).fileName();
    const QString running = names.join(QStringLiteral(", "));
    // Asked of the queue and not of the button, so the text also fits when the rest was left by
    // another road, as at a system close.
    if (m_queue.LeavingRest()) {
        lblProgress->setText(QStringLiteral("The logs' last recordings not yet converted are left for the next start to convert."));
        lblFile->setText(names.isEmpty() ? QString()
                                         : (names.size() == 1 ? QStringLiteral("%1 has a few seconds to finish.")
                                                              : QStringLiteral("%1 have a few seconds to finish."))
                                               .arg(running));
    } else {
        lblProgress->setText(
            QStringLiteral("Converting the logs' last recordings before the program ends: %1 of %2 done.").arg(done).arg(m_total));
        lblFile->setText(running.isEmpty() ? QString() : QStringLiteral("Now converting %1").arg(running));
    }
}

void ClosingConversions::leave()
{
    // The disabled button also marks that the rest has been left: the close and key handlers check
    // it before they call leave().
    cmdLeave->setEnabled(false);
    m_queue.LeaveRestForNextStart(m_leaveBoundMs);
    refresh();
}

void ClosingConversions::closeEvent(QCloseEvent* event)
{
    // Refused each time, even after the rest was left, as the running conversion may still need
    // its last seconds.
    event->ignore();
    if (cmdLeave->isEnabled())
        leave();
}

void ClosingConversions::keyPressEvent(QKeyEvent* event)
{
    // Escape is the button, as a dialog's Cancel is; the window itself stays until the wait ends.
    if (event->key() == Qt::Key_Escape) {
        if (cmdLeave->isEnabled())
            leave();
        // Escape must not reach QDialog, even with the button disabled: it would reject the dialog
        // and hide it during the wait.
        return;
    }
    QDialog::keyPressEvent(event);
}
