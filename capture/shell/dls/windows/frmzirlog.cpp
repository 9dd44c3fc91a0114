// The DLS access log window.
#include "capture/shell/dls/windows/frmzirlog.h"

#include "capture/shell/dls/ziraccesslog.h"
#include "platform/widgetry/windows/growingtext.h"
#include "platform/widgetry/windows/twips.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// Shows the access log's text in a read-only box and keeps it current: each textChanged runs
// showText, which fetches the whole text again and hands it to GrowingText. Closing only hides the
// window until setUnloading(true). The destructor is defined here because the header only
// forward-declares GrowingText, and unique_ptr needs the full type to delete it.
frmZIRLog::~frmZIRLog() = default;

frmZIRLog::frmZIRLog(ZirAccessLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window), m_log(log)
{
    setObjectName(QStringLiteral("frmZIRLog"));
    setWindowTitle(QStringLiteral("ZIR Transaction Log"));
    setMinimumSize(Twips::toPixels(QSize(4000, 1600)));
    m_txtLog = new QPlainTextEdit(this);
    m_entries = std::make_unique<GrowingText>(m_txtLog);
    m_txtLog->setObjectName(QStringLiteral("txtLog"));
    m_txtLog->setReadOnly(true);
    m_txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtLog->setBackgroundRole(QPalette::Button);
    QPalette p = m_txtLog->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    m_txtLog->setPalette(p);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_txtLog);
    resize(Twips::toPixels(QSize(9000, 4000)));
    connect(&m_log, &ZirAccessLog::textChanged, this, &frmZIRLog::showText);
    // Shows what the log holds now; this first Text() also asks for today's file, whose entries
    // come later through textChanged.
    showText();
}

void frmZIRLog::showText()
{
    const QString text = m_log.Text();
    // The file's line ends are CR LF: shown as plain lines.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Only one line end goes, so text just read from the file, which ends in two, keeps an empty
    // last line.
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    m_entries->show(shown);
}

void frmZIRLog::closeEvent(QCloseEvent* event)
{
    if (m_unloading) {
        event->accept();
        return;
    }
    // The close box keeps the window and its entries for the menu command.
    event->ignore();
    hide();
}
