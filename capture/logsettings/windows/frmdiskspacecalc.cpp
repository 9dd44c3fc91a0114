// The disk space planner window.
#include "capture/logsettings/windows/frmdiskspacecalc.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>

#include "capture/logsettings/core/logsettingsstrings.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/formposition.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twipform.h"
#include "shared/general/resstrings.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"

namespace {
const QString kPositionKey = SettingsKeys::kCaptureKey + QStringLiteral("\\frmDiskSpaceCalc");
}

frmDiskSpaceCalc::frmDiskSpaceCalc(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmDiskSpaceCalc"));
    AddLogSettingsStrings();
    setWindowTitle(GetResString(2700));
    m_planner = new uDiskSpaceCalc(this);
    m_planner->setObjectName(QStringLiteral("uDiskSpaceCalc1"));
    // A client area of 7125 x 4140 twips at the window's font, or the size and place it was left
    // at; shown centred over its owner where it has no place of its own yet, and whole in the
    // screen's free area either way.
    resize(sizeAtFont());
    m_placed = FormPosition::RestoreFormPosition(kPositionKey, this);
    resize(size().expandedTo(m_planner->minimumSizeHint()));
    ScreenFit::keepOnScreen(this);
    connect(m_planner, &uDiskSpaceCalc::SaveLog, this, [this](CLog& log) {
        if (log.logNum() == m_planner->EditableLog()) {
            SavedStandardHours = log.StandardHours();
            SavedArchiveHours = log.ArchiveHours();
            SavedDeleteHours = log.DeleteHours();
        }
        emit SaveLog(log);
    });
}

frmDiskSpaceCalc::~frmDiskSpaceCalc() = default;

void frmDiskSpaceCalc::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!isMinimized())
        m_planner->setGeometry(0, 0, width(), height());
}

QSize frmDiskSpaceCalc::sizeAtFont() const
{
    return Twips::Scale(font()).size(QSize(7125, 4140)).expandedTo(m_planner->minimumSizeHint());
}

void frmDiskSpaceCalc::showEvent(QShowEvent* event)
{
    // Its own place where it has one on its owner's screen; over its owner where it has none, or
    // where the owner stands on another screen now (the operator looks there).
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* ownerScreen = owner ? owner->screen() : nullptr;
    const QScreen* placedOn = QGuiApplication::screenAt(geometry().center());
    if (m_placed && ownerScreen && placedOn != ownerScreen)
        setScreen(const_cast<QScreen*>(ownerScreen));   // placed in the owner's screen's pixels
    if (!m_placed || (ownerScreen && placedOn != ownerScreen))
        ScreenFit::centreOver(this, parentWidget());
    QWidget::showEvent(event);
}

void frmDiskSpaceCalc::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && !isMinimized() && !isMaximized())
        resize(size().expandedTo(sizeAtFont()));
}

void frmDiskSpaceCalc::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmDiskSpaceCalc::closeEvent(QCloseEvent* event)
{
    if (m_planner->DataChanged()) {
        const QString answer = GeneralUtilities::CustomMessageBox(
            QStringLiteral("Do you want to save your changes to the logs?"),
            {QStringLiteral("left:Don't Save"), QStringLiteral("right:default:Save"), QStringLiteral("right:Cancel")},
            QStringLiteral("Save Log Period Changes?"), 32);
        if (answer == QStringLiteral("Save")) {
            m_planner->Save();
        } else if (answer != QStringLiteral("Don't Save")) {
            // Cancel, and a box dismissed without a choice, keep the window and its edits.
            event->ignore();
            return;
        }
    }
    FormPosition::SaveFormPosition(kPositionKey, this);
    // Each use starts empty: the copies go with the window.
    m_planner->ClearLogs();
    event->accept();
}
