// A plain log window.
#include "capture/shell/windows/basiclogwindow.h"

#include "capture/engine/clogrecorder.h"
#include "logproc/common/cstream.h"
#include "platform/widgetry/windows/twips.h"
#include "shared/logmodel/clog.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QVBoxLayout>

// Shows one log as three labels and owns the recorder behind it. The recorder's start, stop, name,
// number and enable signals lead to refresh(), which reads the state anew from the recorder and
// takes nothing from the signal; the DLS text goes straight to its label. The constructor leaves
// the labels empty: setLogNum(), ShowWindow() or a signal fills them.
BasicLogWindow::BasicLogWindow(QWidget* parent)
    : QWidget(parent)
    , m_recorder(std::make_unique<CLogRecorder>())
{
    setObjectName(QStringLiteral("frmLogControl"));
    lblName = new QLabel(this);
    lblState = new QLabel(this);
    lblDLS = new QLabel(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblName);
    layout->addWidget(lblState);
    layout->addWidget(lblDLS);
    layout->addStretch(1);
    // At 15 twips to the pixel this gives 641 by 146 pixels (176 less 30).
    setFixedSize(Twips::toPixels(9615), Twips::toPixels(2640) - 30);
    connect(m_recorder.get(), &CLogRecorder::StartLoggingEvent, this, &BasicLogWindow::refresh);
    connect(m_recorder.get(), &CLogRecorder::StopLoggingEvent, this, &BasicLogWindow::refresh);
    connect(m_recorder.get(), &CLogRecorder::NewDLSText, lblDLS, &QLabel::setText);
    connect(m_recorder.get(), &CLogRecorder::NameChange, this, &BasicLogWindow::refresh);
    connect(m_recorder.get(), &CLogRecorder::LogNumChange, this, &BasicLogWindow::refresh);
    connect(m_recorder.get(), &CLogRecorder::LogEnabled, this, &BasicLogWindow::refresh);
}

BasicLogWindow::~BasicLogWindow()
{
    // The window takes its log down with it: the recording is closed in order.
    if (m_recorder && m_recorder->Stream() && m_recorder->Stream()->Running)
        m_recorder->StopLogging();
}

void BasicLogWindow::setLogNum(qint16 number)
{
    m_logNum = number;
    refresh();
}

void BasicLogWindow::Clean()
{
    lblDLS->clear();
}

void BasicLogWindow::ShowWindow()
{
    refresh();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->show();
    show();
}

void BasicLogWindow::SetDisplayStatus(int status, const QString& toolTip)
{
    // The tooltip changes with every status, the text only with 0. The next refresh() sets the
    // text from the stream again but leaves the tooltip.
    lblState->setToolTip(toolTip);
    if (status == 0)
        lblState->setText(QStringLiteral("Disabled"));
}

void BasicLogWindow::MoveTo(int leftTwips, int topTwips)
{
    // Inside an MDI area the subwindow has to move, since this widget's own position counts from
    // within it.
    QWidget* w = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    w->move(Twips::toPixels(leftTwips), Twips::toPixels(topTwips));
}

void BasicLogWindow::refresh()
{
    const QString name = m_recorder->Log() ? m_recorder->Log()->Name() : QString();
    lblName->setText(QStringLiteral("%1: %2").arg(m_logNum).arg(name));
    const bool running = m_recorder->Stream() && m_recorder->Stream()->Running;
    const bool enabled = m_recorder->Stream() && m_recorder->Stream()->Enabled();
    // Running wins over Enabled, and a recorder without a stream reads as Disabled.
    lblState->setText(running ? QStringLiteral("Recording") : enabled ? QStringLiteral("Stopped") : QStringLiteral("Disabled"));
    setWindowTitle(name);
}
