// The log processor's window over its engine.
#include "logproc/window/frmprocesslogs.h"

#include "logproc/core/logprocessor.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/general/settingskeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Builds a window of two stacked pages and switches between them as the engine's signals ask; the
// user's wishes go back to the engine through restart, unload and confirmClose. A change of layout
// runs through SetProcessorActive, which sets the limiter, applies it to the widget and only then
// sizes and places the window. Placing refills a small budget of corrections, which insideAgain
// spends while the frame lies outside the free area. The window's geometry is kept in the registry
// between working periods.
int px(int twips)
{
    return WindowSizeLimiter::toPixels(twips, FrmProcessLogs::kTwipsPerPixel);
}
}  // namespace

// The engine is kept as a plain pointer and is not deleted here, so it has to outlive the window.
FrmProcessLogs::FrmProcessLogs(LogProcessor* engine, QWidget* parent) : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("frmProcessLogs"));
    ThemeIcons::useProgramIcon();   // the program's own icon on every window it opens
    setWindowTitle(QStringLiteral("Log Processor"));
    resize(px(7710), px(5490));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(px(60), px(60), px(60), px(60));
    m_tabMain = new QTabWidget(this);
    // The tab widget has a single page and serves as a frame; the stack inside it does the
    // switching.
    m_tabMain->tabBar()->hide();
    outer->addWidget(m_tabMain);
    m_stack = new QStackedWidget;
    m_tabMain->addTab(m_stack, QString());

    m_fraActive = new QWidget;
    m_fraActive->setObjectName(QStringLiteral("fraActive"));
    auto* active = new QVBoxLayout(m_fraActive);
    m_lvwItems = new QTreeWidget;
    m_lvwItems->setObjectName(QStringLiteral("lvwItems"));
    m_lvwItems->setRootIsDecorated(false);
    m_lvwItems->setColumnCount(5);
    m_lvwItems->setHeaderLabels({QStringLiteral("Log Name"), QStringLiteral("Log Time"), QStringLiteral("Action Time"),
                                 QStringLiteral("Action"), QStringLiteral("Efficiency")});
    for (int c = 0; c < 4; ++c)
        m_lvwItems->setColumnWidth(c, px(2540));
    m_lvwItems->setColumnWidth(4, 0);
    m_lvwItems->setColumnHidden(4, true);   // it orders the list without being seen
    m_lvwItems->header()->setStretchLastSection(false);
    // The list's own Resize and Show events reach eventFilter this way, which fits the columns to
    // its width.
    m_lvwItems->installEventFilter(this);
    active->addWidget(m_lvwItems, 1);
    auto* fileRow = new QHBoxLayout;
    auto* label5 = new QLabel(QStringLiteral("File currently being processed"));
    label5->setObjectName(QStringLiteral("Label5"));
    m_lblCurrentFile = new QLabel;
    m_lblCurrentFile->setObjectName(QStringLiteral("lblCurrentFile"));
    m_lblCurrentFile->setFrameShape(QFrame::Box);
    fileRow->addWidget(label5);
    fileRow->addSpacing(px(60));
    fileRow->addWidget(m_lblCurrentFile, 1);
    active->addLayout(fileRow);
    auto* label2 = new QLabel(QStringLiteral("Progress of the current file"));
    label2->setObjectName(QStringLiteral("Label2"));
    active->addWidget(label2);
    m_prgFile = new QProgressBar;
    m_prgFile->setObjectName(QStringLiteral("prgFile"));
    m_prgFile->setRange(0, 100);
    active->addWidget(m_prgFile);
    auto* label3 = new QLabel(QStringLiteral("Progress of the current hour"));
    label3->setObjectName(QStringLiteral("Label3"));
    active->addWidget(label3);
    m_prgLog = new QProgressBar;
    m_prgLog->setObjectName(QStringLiteral("prgLog"));
    m_prgLog->setRange(0, 100);
    active->addWidget(m_prgLog);
    m_stack->addWidget(m_fraActive);

    m_picDone = new QWidget;
    m_picDone->setObjectName(QStringLiteral("picDone"));
    m_picDone->setAutoFillBackground(true);
    QPalette white = m_picDone->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_picDone->setPalette(white);
    // The text centred on the whole picture, the button in its corner over the same cell.
    auto* done = new QGridLayout(m_picDone);
    m_lblAllDone = new QLabel(QStringLiteral("Log Processing Complete"));
    m_lblAllDone->setObjectName(QStringLiteral("lblAllDone"));
    m_lblAllDone->setAlignment(Qt::AlignCenter);
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPointSizeF(20.25);
    m_lblAllDone->setFont(verdana);
    done->addWidget(m_lblAllDone, 0, 0);
    m_cmdRestart = new QPushButton;
    m_cmdRestart->setObjectName(QStringLiteral("cmdRestart"));
    m_cmdRestart->setFixedSize(px(675), px(675));
    m_cmdRestart->setIcon(ThemeIcons::icon(ThemeIcons::kRefresh));
    m_cmdRestart->setToolTip(QStringLiteral("Restart"));
    // Sharing cell 0, 0 with the caption keeps the button from pushing the text off centre.
    done->addWidget(m_cmdRestart, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    m_stack->addWidget(m_picDone);

    m_sizer.setEnforceOnSize(true);
    m_sizer.setEnabled(true);
    // These limits hold until the finished layout sets its own; here they come to at least 521 x
    // 202 pixels.
    m_sizer.setMinHeight(3030);
    m_sizer.setMinWidth(7815);
    applyLimits();

    connect(m_cmdRestart, &QPushButton::clicked, m_engine, &LogProcessor::restart);
    connect(m_engine, &LogProcessor::layoutChanged, this, &FrmProcessLogs::SetProcessorActive);
    connect(m_engine, &LogProcessor::currentFileChanged, m_lblCurrentFile, &QLabel::setText);
    connect(m_engine, &LogProcessor::allDoneTextChanged, m_lblAllDone, &QLabel::setText);
    connect(m_engine, &LogProcessor::restartEnabledChanged, m_cmdRestart, &QPushButton::setEnabled);
    connect(m_engine, &LogProcessor::fileProgressChanged, m_prgFile, &QProgressBar::setValue);
    connect(m_engine, &LogProcessor::hourProgressChanged, m_prgLog, &QProgressBar::setValue);
    connect(m_engine, &LogProcessor::itemsChanged, this, &FrmProcessLogs::refreshItems);
    connect(m_engine, &LogProcessor::minimiseRequested, this, &QWidget::showMinimized);
    // A minimised or maximised window is not saved, so the geometry stored earlier stays for the
    // next restore. The hide is what takes the window away after a confirmed close, because
    // closeEvent refused that close while work was running.
    connect(m_engine, &LogProcessor::unloaded, this, [this] {
        if (!isMinimized() && !isMaximized())
            RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, windowKey(), QStringLiteral("Geometry"),
                                        QString::fromLatin1(saveGeometry().toBase64()));
        hide();
    });
    ScreenFit::watchFrame(this, [this] { insideAgain(); });
    // Called last, when the pages, limits and connections it relies on exist. m_active is still
    // false, so this first call cannot write a geometry.
    SetProcessorActive(m_engine->ProcessorActive());
}

FrmProcessLogs::~FrmProcessLogs() = default;

QString FrmProcessLogs::windowKey()
{
    return SettingsKeys::kLogProcessorWindowKey;
}

// A button text that starts with "default:" marks the default button, and the prefix is cut before
// the text is shown or returned: "default:No" shows and returns "No". The result is empty when the
// clicked button is none of those made here.
QString FrmProcessLogs::showMessageBox(const QString& prompt, const QStringList& buttons, const QString& title, int style)
{
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(prompt);
    // Bit 16 is tested before bit 32, so a style with both shows the critical icon. The closing
    // question passes 4 | 32 = 36 and gets the question icon.
    box.setIcon((style & 16) ? QMessageBox::Critical : (style & 32) ? QMessageBox::Question : QMessageBox::NoIcon);
    QString chosen;
    QList<QPair<QAbstractButton*, QString>> made;
    for (const QString& spec : buttons) {
        QString text = spec;
        const bool isDefault = text.startsWith(QLatin1String("default:"));
        if (isDefault)
            text = text.mid(8);
        QPushButton* b = box.addButton(text, QMessageBox::AcceptRole);
        if (isDefault)
            box.setDefaultButton(b);
        made.append({b, text});
    }
    box.exec();
    for (const auto& m : made)
        if (box.clickedButton() == m.first)
            chosen = m.second;
    return chosen;
}

// The limiter does not touch the widget by itself, so this has to follow each change to it. Once
// it is disabled, the limits become 0 and 16777215, which frees the size.
void FrmProcessLogs::applyLimits()
{
    setMinimumSize(m_sizer.minimumPixels(kTwipsPerPixel, kTwipsPerPixel));
    setMaximumSize(m_sizer.maximumPixels(kTwipsPerPixel, kTwipsPerPixel));
}

void FrmProcessLogs::SetProcessorActive(bool active)
{
    // The working geometry is saved before the limits and the resize below replace it. Only the
    // step from working to finished gets here; a repeated "finished" report writes nothing.
    if (m_active && !active)
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, windowKey(), QStringLiteral("Geometry"),
                                    QString::fromLatin1(saveGeometry().toBase64()));
    m_active = active;
    if (isMinimized() && !m_background)
        showNormal();
    if (active) {
        // Forgotten at once, or insideAgain could take the working window for a finished one put
        // back to its old place and centre it.
        m_placeBeforeCentre.reset();
        m_stack->setCurrentWidget(m_fraActive);
        // The limits go before the restore and the resize, since a widget holds its size within
        // its minimum and maximum and would stay at 532 x 200.
        m_sizer.setEnabled(false);   // the working window can be sized freely
        applyLimits();
        const QString saved = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, windowKey(), QStringLiteral("Geometry"), QString());
        if (!saved.isEmpty())
            restoreGeometry(QByteArray::fromBase64(saved.toLatin1()));
        else
            resize(px(7710), px(5490));
        // Grown where it stood: the whole frame stays in the free area (a large font makes the
        // working window taller than the finished one, and taller than its design size: its layout
        // takes what the new page needs before the window is placed).
        if (layout())
            layout()->activate();
        // boundedTo takes the smaller value for each side, so this can shrink the window but not
        // enlarge it.
        resize(size().boundedTo(ScreenFit::roomFor(this)));
        keepInside();
    } else {
        const QSize finished(px(7980), px(3000));
        // Equal minimum and maximum fix the size: 7980 x 3000 twips are 532 x 200 pixels.
        m_sizer.setMinWidth(7980);
        m_sizer.setMaxWidth(7980);
        m_sizer.setMinHeight(3000);
        m_sizer.setMaxHeight(3000);
        m_sizer.setEnabled(true);
        applyLimits();
        resize(finished);
        // A minimised window is not centred now; changeEvent moves it into the free area when it
        // comes up.
        if (!isMinimized()) {
            const QPoint before = pos();
            ScreenFit::centreOnScreen(this);
            // Refilled after the centring, so that insideAgain has its full number of tries for
            // the window manager's later answers.
            m_insideRequests = kInsideRequests;
            // insideAgain recognises the old place with the same tolerance of 3 pixels. After a
            // shorter shift it could not tell that place from the centre, so none is remembered.
            if ((pos() - before).manhattanLength() > 3) {
                m_placeBeforeCentre = before;
                // After three seconds a return to the old place counts as the operator's own move.
                // With this as its context, the timer does not fire into a destroyed window.
                QTimer::singleShot(3000, this, [this] { m_placeBeforeCentre.reset(); });
            }
        }
        m_stack->setCurrentWidget(m_picDone);
    }
}

void FrmProcessLogs::Open(bool background)
{
    // Stored before the window is shown, because SetProcessorActive reads it to decide whether a
    // minimised window may be brought up.
    m_background = background;
    if (background) {
        // The attribute works at the moment of showing, so it has to be set before showMinimized.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        showMinimized();
    } else {
        show();
    }
}

void FrmProcessLogs::keepInside()
{
    // The budget is filled before the move, whose events may call insideAgain, and also for a
    // hidden or minimised window that is not moved yet.
    m_insideRequests = kInsideRequests;
    if (isVisible() && !isMinimized())
        ScreenFit::moveInside(this);
}

void FrmProcessLogs::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Brought up after its layout changed while it lay minimised: it comes up whole in the free area.
    if (event->type() == QEvent::WindowStateChange && isVisible() && !isMinimized())
        keepInside();
}

// Spends one of the tries given by the last placing. With none left, the window stays where it is,
// so a window manager that keeps refusing a place cannot start an endless exchange. Equal frame
// and client rectangles mean that no frame is known yet, and nothing can be judged from them.
void FrmProcessLogs::insideAgain()
{
    // A window manager may answer a size and leave the place asked with it (it answers requests
    // out of turn now and then), or give the window a taller frame once it may be resized: the
    // frame reported outside the free area after the window was placed goes in again, a few
    // times at most.
    if (m_insideRequests <= 0 || !isVisible() || isMinimized() || frameGeometry() == geometry())
        return;
    // The finished window taken back to the working window's place by a late answer goes to its
    // centre again (the operator's own move takes it elsewhere).
    if (m_placeBeforeCentre && (pos() - *m_placeBeforeCentre).manhattanLength() <= 3) {
        // Counted before the move, because centring can raise a move event that leads back into
        // this method.
        --m_insideRequests;
        ScreenFit::centreOnScreen(this);
        return;
    }
    // The client rectangle is widened by the frame's margins, so title bar and borders have to fit
    // too. An empty area gives nothing to measure against.
    const QRect area = ScreenFit::freeAreaOf(this);
    if (area.isEmpty() || area.contains(geometry().marginsAdded(ScreenFit::frameOf(this))))
        return;
    --m_insideRequests;
    ScreenFit::moveInside(this);
}

void FrmProcessLogs::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    insideAgain();
}

void FrmProcessLogs::resizeEvent(QResizeEvent* event)
{
    // Growth alone can push the right or bottom edge out of the free area without a move, so
    // resizing is checked as well.
    QWidget::resizeEvent(event);
    insideAgain();
}

bool FrmProcessLogs::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only looks on: the result below comes from the base class, so the list still
    // handles the event itself.
    if (watched == m_lvwItems && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

void FrmProcessLogs::fitColumns()
{
    QHeaderView* header = m_lvwItems->header();
    // The list's inside without a sideways bar, less the upright one where rows need it.
    const QScrollBar* upright = m_lvwItems->verticalScrollBar();
    // isVisibleTo tells whether the upright bar would show with the list, so the sum also works
    // while the list's page is hidden.
    const int room = m_lvwItems->maximumViewportSize().width() -
                     (upright->isVisibleTo(m_lvwItems) ? upright->sizeHint().width() : 0);
    const int design = px(2540);
    // A room of 480 pixels gives each of the four visible columns 120; from 676 on, each gets its
    // design width of 169.
    const int share = qMin(design, room / 4);
    const int margins = 4 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < 4; ++c) {
        const int caption = header->fontMetrics().horizontalAdvance(m_lvwItems->headerItem()->text(c)) + margins;
        // A caption wider than the share wins, so in a very narrow list the columns can still
        // exceed the room.
        m_lvwItems->setColumnWidth(c, qMax(share, caption));
    }
}

void FrmProcessLogs::refreshItems()
{
    // The list is rebuilt from scratch on each change, so the operator's selection and any pointer
    // to an old item are lost; the first row becomes current again below.
    m_lvwItems->clear();
    for (const ActionRow& row : m_engine->items().rows()) {
        // Given the list as its parent, the item joins it and is owned by it. The texts follow the
        // header's order, with the efficiency in hidden column 4.
        auto* item = new QTreeWidgetItem(m_lvwItems, {row.logName, row.logTime, row.actionTime, row.action, row.efficiency});
        item->setData(0, Qt::UserRole, row.key);
    }
    if (m_lvwItems->topLevelItemCount() > 0)
        m_lvwItems->setCurrentItem(m_lvwItems->topLevelItem(0));
}

// An idle or already unloaded engine lets the window close at once. Otherwise the event is refused
// before the question is asked, so close() reports false even after "Yes", and the window goes
// when the engine reports unloaded.
void FrmProcessLogs::closeEvent(QCloseEvent* event)
{
    if (m_engine->isUnloaded() || m_engine->closeMayProceed()) {
        m_engine->unload();
        event->accept();
        return;
    }
    // Work is running: the timers end it; the window is never closed at once.
    event->ignore();
    const QString answer = GeneralUtilities::CustomMessageBox(
        QStringLiteral("Are you sure you want to close the Log Processor?"),
        {QStringLiteral("Yes"), QStringLiteral("default:No")}, QStringLiteral("Log Processor"), 4 | 32);
    // Only the exact text "Yes" confirms; "No" or an empty answer passes false.
    m_engine->confirmClose(answer == QLatin1String("Yes"));
}
