// The log chooser of the directory manager.
#include "directories/windows/frmdirchooselog.h"

#include <QComboBox>
#include <QPushButton>

#include "directories/core/locallogs.h"
#include "platform/widgetry/windows/twips.h"

// Lists the configured local logs in a combo box and keeps the logger number of the accepted one.
// A caller runs the dialog and then reads Selected(), which is -1 unless OK was pressed with a log
// in the list.
frmDirChooseLog::frmDirChooseLog(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Choose a Log"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toPixels(4140), Twips::toPixels(1005));
    m_logs = new QComboBox(this);
    m_logs->setGeometry(Twips::toPixels(120), Twips::toPixels(120), Twips::toPixels(3915), m_logs->sizeHint().height());
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setGeometry(Twips::toPixels(1560), Twips::toPixels(540), Twips::toPixels(1215), Twips::toPixels(375));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(Twips::toPixels(2820), Twips::toPixels(540), Twips::toPixels(1215), Twips::toPixels(375));
    // The logger number travels as item data, because a log's place in the list need not equal its
    // number.
    for (const auto& log : LocalLogs::configuredLogs())
        m_logs->addItem(log.name, log.logger);
    if (m_logs->count() > 0)
        m_logs->setCurrentIndex(0);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // With no logs configured the current index is -1, so OK then also reports none.
        m_selected = m_logs->currentIndex() >= 0 ? m_logs->currentData().toInt() : -1;
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_selected = -1;
        reject();
    });
    // Escape and the title bar's close button reject the dialog without a click on Cancel, so the
    // choice is cleared here as well.
    connect(this, &QDialog::rejected, this, [this] { m_selected = -1; });
}
