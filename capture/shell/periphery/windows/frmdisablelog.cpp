// The delete-log window.
#include "capture/shell/periphery/windows/frmdisablelog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "capture/shell/periphery/windows/imenuhost.h"

// Offers the enabled logs in a drop-down list and has the host delete the one chosen. The
// constructor fills the list once from the host, and each entry carries its log's number as item
// data, which is what goes back to the host. With logs 1 and 3 enabled, position 0 holds 1 and
// position 1 holds 3. A successful deletion drops the entry and hides the window, but the window
// object lives on with the remaining entries. Both buttons report activity to the host.
frmDisableLog::frmDisableLog(IMenuHost& host, QWidget* owner) : QDialog(owner), m_host(host)
{
    setObjectName(QStringLiteral("frmDisableLog"));
    setWindowTitle(QStringLiteral("Delete Log"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Name of Log to Delete"), this);
    cboStreams = new QComboBox(this);
    cboStreams->setMinimumContentsLength(30);
    layout->addWidget(Label1);
    layout->addWidget(cboStreams);
    auto* buttons = new QHBoxLayout;
    cmdDisable = new QPushButton(QStringLiteral("Delete"), this);
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    buttons->addStretch(1);
    buttons->addWidget(cmdDisable);
    buttons->addWidget(cmdClose);
    layout->addLayout(buttons);
    connect(cmdDisable, &QPushButton::clicked, this, &frmDisableLog::cmdDisable_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmDisableLog::cmdClose_Click);

    // Load: the enabled logs, "name (folder)".
    for (int n = 1; n <= m_host.GetLogCount(); ++n) {
        if (m_host.HasRecorder(n) && m_host.StreamEnabled(n))
            cboStreams->addItem(m_host.LogName(n) + QStringLiteral(" (") + m_host.LogFolder(n) + QStringLiteral(")"), n);
    }
    if (cboStreams->count() > 0)
        cboStreams->setCurrentIndex(0);
}

void frmDisableLog::cmdDisable_Click()
{
    const int position = cboStreams->currentIndex();
    // An empty list gives index -1, and the host is then not asked. When DeleteLog answers false,
    // the entry and the window stay.
    if (position >= 0 && m_host.DeleteLog(cboStreams->itemData(position).toInt())) {
        cboStreams->removeItem(position);
        if (cboStreams->count() > 0)
            cboStreams->setCurrentIndex(0);
        else
            cmdDisable->setEnabled(false);
        hide();
    }
    m_host.RecordActivity();
}

void frmDisableLog::cmdClose_Click()
{
    hide();
    m_host.RecordActivity();
}
