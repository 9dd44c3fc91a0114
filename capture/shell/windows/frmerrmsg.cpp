// The error list window.
#include "capture/shell/windows/frmerrmsg.h"

#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/mainwindowplace.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/growingtext.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

// Shows the text of the error list and puts itself beside its owner when the list asks for it. The
// list's signals drive it: a new entry refreshes the text, a show request goes to showAtOwner.
// While the owner is hidden the request is held in m_waitingForOwner, and the event filter,
// watching the owner and then its native window, shows the report at the first exposure. From then
// on m_following makes the owner's moves carry this window along, until moveEvent or hideEvent
// ends it.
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
    m_entries = std::make_unique<GrowingText>(txtMsg);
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
    // The signal tells of changes alone, so an error set before this window was made has to be
    // read here once.
    cmdClearError->setEnabled(m_list.ClientErrorSet());
    // The owner may have no native window yet. Its Show event, caught through this filter, is the
    // moment to start watching the handle.
    if (m_owner)
        m_owner->installEventFilter(this);
    // Entries that came before the connections above are brought in here.
    refresh();
}

// Defined here because the header only forward-declares GrowingText, and the unique_ptr needs the
// whole type to delete it.
frmErrMsg::~frmErrMsg() = default;

void frmErrMsg::refresh()
{
    m_entries->show(m_list.text());
}

void frmErrMsg::showAtOwner()
{
    try {
        if (m_owner && !m_owner->isVisible()) {
            // Shown now, it would lie under the main window the start shows next.
            m_waitingForOwner = true;
            // Counted now, though nothing flashes yet. The deferred show in eventFilter does not
            // count again, so three reports before the owner shows give 3 flashes and one showing.
            ++m_flashes;
            return;
        }
        // A window already on the screen keeps its place and is only flashed.
        if (!isVisible())
            showInFront();
        QApplication::alert(this, 0);
        ++m_flashes;
    } catch (...) {
        // Showing and flashing never fail a report.
    }
}

void frmErrMsg::openAtOwner()
{
    // Without this, the owner's next exposure would still queue a showing for the old report.
    m_waitingForOwner = false;
    ScreenFit::atOwnersCorner(this, m_owner);
    show();
    raise();
    activateWindow();
}

void frmErrMsg::showInFront()
{
    m_placedAt = ScreenFit::atOwnersCorner(this, m_owner);
    // An owned window: the window manager keeps it over its owner.
    if (m_owner && m_owner->windowHandle()) {
        // A widget never shown has no window handle. Creating it here lets the transient parent be
        // set before the window manager first sees the window.
        create();
        if (QWindow* handle = windowHandle())
            handle->setTransientParent(m_owner->windowHandle());
    }
    show();
    raise();
}

void frmErrMsg::followOwner()
{
    // m_following is set in the deferred showing alone, so a window shown straight from
    // showAtOwner does not start following its owner.
    if (!m_following || !isVisible() || !m_owner || !m_owner->isVisible())
        return;
    m_placedAt = ScreenFit::atOwnersCorner(this, m_owner);
}

bool frmErrMsg::eventFilter(QObject* watched, QEvent* event)
{
    if (m_owner && watched == m_owner) {
        // Exposure is reported to the native window, not to the widget, so the handle needs a
        // filter of its own. The flag keeps it from being installed again at each later Show.
        if (event->type() == QEvent::Show && !m_watchingHandle && m_owner->windowHandle()) {
            m_owner->windowHandle()->installEventFilter(this);
            m_watchingHandle = true;
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            followOwner();
        }
    } else if (m_owner && watched == m_owner->windowHandle() && event->type() == QEvent::Expose && m_waitingForOwner &&
               m_owner->windowHandle()->isExposed()) {
        // The owner is on the screen: the report shows over it now.
        m_waitingForOwner = false;
        // Queued so that the owner's exposure is handled first. The flag is already cleared, so
        // further exposures queue nothing more, and the checks run again inside because either
        // window may have been shown or hidden meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this] {
                try {
                    if (!m_owner || !m_owner->isVisible() || isVisible())
                        return;
                    showInFront();
                    // Set after the showing, so that move events sent during it find following off
                    // and are not taken for the operator's.
                    m_following = true;
                    QApplication::alert(this, 0);
                } catch (...) {
                    // Showing never fails a report.
                }
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void frmErrMsg::moveEvent(QMoveEvent* event)
{
    // Until the frame is known, frameGeometry equals geometry and the corner is not compared. The
    // distance adds both axes: kRounding off in each direction makes exactly twice kRounding and
    // still follows, one pixel more ends it.
    QWidget::moveEvent(event);
    // Moved elsewhere than this put it (the operator took it): it stays where it is put now. A
    // desktop scaled by 1.5 reports a place a pixel either way.
    if (m_following && frameGeometry() != geometry() &&
        (frameGeometry().topLeft() - m_placedAt).manhattanLength() > 2 * MainWindowPlace::kRounding)
        m_following = false;
}

void frmErrMsg::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and leaves following as
    // it was. A hide() from the program ends it.
    if (!event->spontaneous())
        m_following = false;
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
    // Refusing the close and hiding instead keeps the window and its connections for the next
    // report.
    event->ignore();
    hide();
}
