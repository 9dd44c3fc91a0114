// The error list window.
#include "capture/shell/windows/frmerrmsg.h"

#include "capture/shell/core/errorlist.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

frmErrMsg::frmErrMsg(ErrorList& list, QWidget* owner)
    : QWidget(owner, Qt::Window)
    , m_list(list)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("frmErrMsg"));
    setWindowTitle(QStringLiteral("Error Messages"));
    txtMsg = new QPlainTextEdit(this);
    txtMsg->setObjectName(QStringLiteral("txtMsg"));
    txtMsg->setReadOnly(true);
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClearError = new QPushButton(QStringLiteral("Clear Client Error"), this);
    cmdClearError->setObjectName(QStringLiteral("cmdClearError"));
    cmdSetClientError = new QPushButton(QStringLiteral("Set Client Error"), this);
    cmdSetClientError->setObjectName(QStringLiteral("cmdSetClientError"));
    cmdSetClientError->setVisible(GeneralUtilities::DebugLevel() > 0);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdClearError);
    buttons->addWidget(cmdSetClientError);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(txtMsg, 1);
    layout->addLayout(buttons);
    setMinimumSize(Twips::toPixels(4000), Twips::toPixels(1600));
    resize(Twips::toPixels(7000), Twips::toPixels(3600));

    connect(cmdClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(cmdClearError, &QPushButton::clicked, this, [this] { m_list.ClearClientError(); });
    connect(cmdSetClientError, &QPushButton::clicked, this, [this] { m_list.SetError(QStringLiteral("Test")); });
    connect(&m_list, &ErrorList::entryAppended, this, &frmErrMsg::refresh);
    connect(&m_list, &ErrorList::clientErrorChanged, cmdClearError, &QWidget::setEnabled);
    connect(&m_list, &ErrorList::showRequested, this, &frmErrMsg::showAtOwner);
    cmdClearError->setEnabled(m_list.ClientErrorSet());
    refresh();
}

frmErrMsg::~frmErrMsg() = default;

void frmErrMsg::refresh()
{
    txtMsg->setPlainText(m_list.text());
    txtMsg->verticalScrollBar()->setValue(txtMsg->verticalScrollBar()->maximum());
    QTextCursor c = txtMsg->textCursor();
    c.movePosition(QTextCursor::End);
    txtMsg->setTextCursor(c);
}

void frmErrMsg::showAtOwner()
{
    try {
        if (!isVisible()) {
            ScreenFit::atOwnersCorner(this, m_owner);
            show();
        }
        QApplication::alert(this, 0);
        ++m_flashes;
    } catch (...) {
        // Showing and flashing never fail a report.
    }
}

void frmErrMsg::openAtOwner()
{
    ScreenFit::atOwnersCorner(this, m_owner);
    show();
    raise();
    activateWindow();
}

void frmErrMsg::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window as its Close button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmErrMsg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
