// The disk space planner control.
#include "capture/logsettings/windows/udiskspacecalc.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QStyle>
#include <QToolButton>

#include "capture/logsettings/core/logsettingsstrings.h"
#include "capture/logsettings/windows/plannerchart.h"
#include "capture/logsettings/windows/uloglength.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/general/resstrings.h"

namespace {
// Designed places in pixels.
constexpr int kChartLeft = 4, kChartTop = 68, kScaleTop = 56;

// Makes a 21 by 21 flat button without a picture; the caller adds that through
// ThemeIcons::setPicture. The name becomes the object name, by which the button can be found with
// findChild.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& tip, int x, int y)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setGeometry(x, y, 21, 21);
    // Pictures of the chart's padlock's size, whole in the designed buttons at any font.
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    return b;
}

// Etched separator between groups of the button band.
QFrame* separator(QWidget* parent, int x, int y)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(x, y, 2, 21);
    return line;
}
}

// The order matters: the toolbar comes before the menu, whose fit entry connects to the toolbar's
// button, and the signal connections come before ClearLogs, so whatever that call emits already
// reaches the controls.
uDiskSpaceCalc::uDiskSpaceCalc(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uDiskSpaceCalc"));
    AddLogSettingsStrings();
    m_model.setQuestionHandler([this](const QString& prompt, const QString& title) {
        // Prompts that begin with "Do you" get the question icon, other prompts none. Rewording a
        // prompt in the model can therefore change its look. Any result but Yes counts as a
        // refusal.
        const int style = prompt.startsWith(QStringLiteral("Do you")) ? (vbYesNo | vbQuestion) : vbYesNo;
        return MsgBox(prompt, style, title) == vbYes;
    });
    buildToolbar();
    m_scale = new PlannerScale(m_model, this);
    m_scale->setGeometry(kChartLeft, kScaleTop, 421, 13);
    m_chart = new PlannerChart(m_model, this);
    m_chart->setGeometry(kChartLeft, kChartTop, 421, 145);
    // The editor's parent is this control, not the chart, so openEditor has to add the chart's
    // position when placing it.
    m_editor = new uLogLength(m_chart->parentWidget());
    m_editor->hide();
    buildMenu();

    connect(&m_model, &DiskSpacePlannerModel::SaveLog, this, &uDiskSpaceCalc::SaveLog);
    connect(&m_model, &DiskSpacePlannerModel::PeriodEditStart, this, &uDiskSpaceCalc::PeriodEditStart);
    connect(&m_model, &DiskSpacePlannerModel::PeriodEditEnd, this, &uDiskSpaceCalc::PeriodEditEnd);
    connect(&m_model, &DiskSpacePlannerModel::dataChangedChanged, m_save, &QWidget::setEnabled);
    connect(&m_model, &DiskSpacePlannerModel::chartChanged, this, [this] {
        m_chart->update();
        refreshWarning();
    });
    connect(&m_model, &DiskSpacePlannerModel::driveListChanged, this, &uDiskSpaceCalc::refreshDriveList);
    connect(&m_model, &DiskSpacePlannerModel::driveShown, this, [this](const QString& key) {
        // The model itself is naming the drive here, so the flag stops the index handler from
        // sending the choice back through selectDrive. A key missing from the list gives index -1
        // and leaves no drive selected.
        m_fillingDrives = true;
        m_drives->setCurrentIndex(m_drives->findText(key, Qt::MatchExactly | Qt::MatchCaseSensitive));
        m_fillingDrives = false;
    });
    connect(m_drives, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Only a change made outside the guarded sections goes to the model. The capacity text and
        // the scale below are refreshed in either case, since the model's drive may differ now.
        if (!m_fillingDrives && index >= 0)
            m_model.selectDrive(m_drives->itemText(index));
        m_capacity->setText(m_model.capacityText());
    // The new capacity text may need a wider box than the old one.
    placeToolbar();
        m_scale->DrawScale();
    });
    connect(m_chart, &PlannerChart::contextMenuAt, this, &uDiskSpaceCalc::showContextMenu);
    connect(m_chart, &PlannerChart::doubleClicked, this, [this] {
        // The model counts in fifteenths of a pixel: sizes are multiplied by 15 on the way in, and
        // openEditor divides the returned place by 15.
        openEditor(m_model.doubleClick(m_editor->width() * 15, m_editor->height() * 15));
    });
    // The signal passes its argument by reference and the slot adds to it, so an amount already
    // there is kept. This relies on a direct connection, where the emitter can read the result as
    // soon as the emit returns.
    connect(m_editor, &uLogLength::GetHourDiskSize, this, [this](double& bytes) { bytes += m_model.editorBytesPerHour(); });
    connect(m_editor, &uLogLength::editorKey, this, [this](int key) {
        // Any key that is not Escape counts as Enter. The model must hear which it was before
        // closeEditor runs, because closeEditor calls commitPeriodEdit in both cases.
        if (key == Qt::Key_Escape)
            m_model.editorEscape();
        else
            m_model.editorEnter();
        // Moving the focus may already close the editor through focusLeft; the call below then
        // returns at once because m_editorOpen is false.
        m_chart->setFocus();
        closeEditor();
    });
    connect(m_editor, &uLogLength::focusLeft, this, &uDiskSpaceCalc::closeEditor);

    m_model.ClearLogs();
    // Shows the margin the model starts with, so box and model agree before the first fit.
    m_fitBuffer->setText(m_model.fitMargin());
    m_save->setEnabled(false);
    resize(476, 338);
}

uDiskSpaceCalc::~uDiskSpaceCalc() = default;

// Creates the two bands of the cool bar and wires their buttons to the model. The labels, boxes
// and bands get their places from placeToolbar, which also moves the buttons given a first place
// here. This runs before the scale and the chart exist, so nothing here may touch them.
void uDiskSpaceCalc::buildToolbar()
{
    m_coolbar = new QFrame(this);
    m_coolbar->setObjectName(QStringLiteral("Coolbar"));
    m_coolbar->setFrameShape(QFrame::StyledPanel);
    // The bar paints its own face: on a white page (the wizard's, whose role its children would
    // take) the sunken capacity box's light edges would vanish into the page.
    m_coolbar->setBackgroundRole(QPalette::Window);
    m_coolbar->setAutoFillBackground(true);
    m_buttonBand = new QWidget(m_coolbar);
    m_buttonBand->setObjectName(QStringLiteral("picButtonBar"));
    m_save = toolButton(m_buttonBand, "cmdSave", QStringLiteral("Save"), 0, 1);
    ThemeIcons::setPicture(m_save, ThemeIcons::kSave, QStringLiteral("Save"));
    m_separators[0] = separator(m_buttonBand, 24, 1);
    m_viewHours = toolButton(m_buttonBand, "cmdViewHours", QStringLiteral("View as Hours"), 28, 1);
    ThemeIcons::setPicture(m_viewHours, ThemeIcons::kHours, QStringLiteral("View as Hours"));
    m_viewDays = toolButton(m_buttonBand, "cmdViewDays", QStringLiteral("View as Days"), 52, 1);
    ThemeIcons::setPicture(m_viewDays, ThemeIcons::kDays, QStringLiteral("View as Days"));
    m_separators[1] = separator(m_buttonBand, 78, 1);
    m_fit = toolButton(m_buttonBand, "cmdFitLogs", QStringLiteral("Fit Logs into Available Disk Space"), 84, 1);
    ThemeIcons::setPicture(m_fit, ThemeIcons::kFit, QStringLiteral("Fit Logs into Available Disk Space"));
    m_fitLabel1 = new QLabel(QStringLiteral("Leave"), m_buttonBand);
    m_fitLabel1->setObjectName(QStringLiteral("lblFitBuffer1"));
    m_fitBuffer = new QLineEdit(m_buttonBand);
    m_fitBuffer->setObjectName(QStringLiteral("txtFitBuffer"));
    m_fitBuffer->setMaxLength(2);
    // The filter selects the text on focus and turns Enter into a click on the fit button.
    m_fitBuffer->installEventFilter(this);
    m_fitLabel2 = new QLabel(QStringLiteral("GB free space"), m_buttonBand);
    m_fitLabel2->setObjectName(QStringLiteral("lblFitBuffer2"));
    m_separators[2] = separator(m_buttonBand, 262, 1);
    m_lock = toolButton(m_buttonBand, "chkLockLogs", QStringLiteral("Lock editing of the other Logs"), 268, 1);
    m_lock->setCheckable(true);
    ThemeIcons::setPicture(m_lock, ThemeIcons::kLock, QStringLiteral("Lock editing of the other Logs"));

    m_driveBand = new QWidget(m_coolbar);
    m_driveBand->setObjectName(QStringLiteral("Picture1"));
    m_drives = new QComboBox(m_driveBand);
    m_drives->setObjectName(QStringLiteral("cboDrive"));
    m_capacityLabel = new QLabel(GetResString(2701), m_driveBand);
    m_capacityLabel->setObjectName(QStringLiteral("lblCapacity"));
    m_capacity = new QLabel(m_driveBand);
    m_capacity->setObjectName(QStringLiteral("lblDiskSpace"));
    m_capacity->setFrameShape(QFrame::Panel);
    m_capacity->setFrameShadow(QFrame::Sunken);
    m_warning = new QLabel(GetResString(2702), m_driveBand);
    m_warning->setObjectName(QStringLiteral("lblWarning"));
    m_warning->setAlignment(Qt::AlignCenter);
    // Without this the red that refreshWarning puts in the palette would not be painted behind the
    // text.
    m_warning->setAutoFillBackground(true);
    m_warning->hide();
    placeToolbar();

    connect(m_save, &QToolButton::clicked, this, [this] { m_model.Save(); });
    connect(m_viewHours, &QToolButton::clicked, this, [this] { m_model.setViewDays(false); });
    connect(m_viewDays, &QToolButton::clicked, this, [this] { m_model.setViewDays(true); });
    connect(m_fit, &QToolButton::clicked, this, [this] {
        // The typed margin is handed over only now, not while typing. Reading it back after the
        // fit shows the value the model really holds, should it differ from what was typed.
        m_model.setFitMargin(m_fitBuffer->text());
        m_model.fitLogs();
        m_fitBuffer->setText(m_model.fitMargin());
    });
    // Runs when the user toggles the button; setOtherLogsLocked blocks this signal and so leaves
    // the fit controls as they are.
    connect(m_lock, &QToolButton::toggled, this, [this](bool locked) {
        applyLockColours(locked);
        m_model.setOtherLogsLocked(locked);
    });
    applyLockColours(false);
}

// Builds the context menu once; showContextMenu sets the enabled state of its entries before each
// use. The view entries call the same model methods as the toolbar buttons.
void uDiskSpaceCalc::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("mnuDiskSpaceReview"));
    QMenu* edit = m_menu->addMenu(QStringLiteral("Edit Period Length"));
    edit->setObjectName(QStringLiteral("mnuDSREditPeriod"));
    m_editItem = edit->menuAction();
    const char* names[3] = {"mnuEditProduction", "mnuEditStandard", "mnuEditArchive"};
    const QString captions[3] = {QStringLiteral("Production"), QStringLiteral("Standard"), QStringLiteral("Archive")};
    for (int p = 0; p < 3; ++p) {
        QAction* a = edit->addAction(captions[p]);
        a->setObjectName(QLatin1String(names[p]));
        // The period index is captured by value, since the loop variable is gone when the entry is
        // chosen: 0 is Production, 1 Standard and 2 Archive.
        connect(a, &QAction::triggered, this, [this, p] {
            m_model.setEditPeriod(p);
            // Opens on the model's current edit log, at a place the model works out from the
            // editor's size.
            openEditor(m_model.OpenPeriodEditor(m_model.EditLog(), p, m_editor->width() * 15, m_editor->height() * 15));
        });
    }
    m_menu->addSeparator()->setObjectName(QStringLiteral("mnuDSRSep2"));
    QAction* days = m_menu->addAction(GetResString(2704));
    days->setObjectName(QStringLiteral("mnuDSRViewDays"));
    connect(days, &QAction::triggered, this, [this] { m_model.setViewDays(true); });
    QAction* hours = m_menu->addAction(GetResString(2705));
    hours->setObjectName(QStringLiteral("mnuDSRViewHours"));
    connect(hours, &QAction::triggered, this, [this] { m_model.setViewDays(false); });
    m_menu->addSeparator()->setObjectName(QStringLiteral("mnuDSRSep1"));
    m_fitItem = m_menu->addAction(GetResString(2706));
    m_fitItem->setObjectName(QStringLiteral("mnuDSRBringAllInView"));
    // Goes through the toolbar button, so the margin is read and written back the same way. A
    // disabled button ignores click(), so a lock set by the user holds for the menu too.
    connect(m_fitItem, &QAction::triggered, m_fit, &QToolButton::click);
}

void uDiskSpaceCalc::showContextMenu(const QPoint& globalPos)
{
    // Asked afresh each time, because both answers depend on the model's state at that moment.
    m_editItem->setEnabled(m_model.editItemEnabled());
    m_fitItem->setEnabled(m_model.fitItemEnabled());
    // popup() returns at once; the chosen entry runs later through its triggered signal.
    m_menu->popup(globalPos);
}

void uDiskSpaceCalc::setOtherLogsLocked(bool locked)
{
    // Sets the button only; the fit controls follow the user's toggling.
    const QSignalBlocker block(m_lock);
    m_lock->setChecked(locked);
    // Told directly, because the blocked toggled signal cannot do it.
    m_model.setOtherLogsLocked(locked);
}

// Greys the fit button, the margin box and its two captions while the other logs are locked. The
// box takes the button face as its background, and box and captions share one text colour.
void uDiskSpaceCalc::applyLockColours(bool locked)
{
    m_fit->setEnabled(!locked);
    m_fitBuffer->setEnabled(!locked);
    QPalette box = m_fitBuffer->palette();
    box.setColor(QPalette::Base, SystemColours::systemColour(locked ? SystemColours::ButtonFace : SystemColours::Window));
    const QColor text = SystemColours::systemColour(locked ? SystemColours::ButtonShadow : SystemColours::WindowText);
    box.setColor(QPalette::Text, text);
    m_fitBuffer->setPalette(box);
    for (QLabel* label : {m_fitLabel1, m_fitLabel2}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, text);
        label->setPalette(p);
    }
}

void uDiskSpaceCalc::refreshDriveList()
{
    // Clearing the list and adding to an empty one both move the current index. Without the flag,
    // the handler would select the first drive in the model before the right index is set below.
    m_fillingDrives = true;
    m_drives->clear();
    m_drives->addItems(m_model.drives());
    m_drives->setCurrentIndex(m_model.driveIndex());
    m_fillingDrives = false;
    // Repeated here because the index handler does not run if the index never changes, as when an
    // empty list stays empty.
    m_capacity->setText(m_model.capacityText());
    placeToolbar();
    m_scale->DrawScale();
}

// Runs on each chart change. The label's room in the band is reserved even while it is hidden, so
// showing it does not shift the layout.
void uDiskSpaceCalc::refreshWarning()
{
    m_capacity->setText(m_model.capacityText());
    placeToolbar();
    const bool over = m_model.overCapacity();
    m_warning->setVisible(over);
    QPalette p = m_warning->palette();
    p.setColor(QPalette::Window, over ? QColor(255, 0, 0) : SystemColours::systemColour(SystemColours::ButtonFace));
    m_warning->setPalette(p);
}

// Shows the period editor where the model wants it, or does nothing if the model declined to open
// one. The editor stays open until closeEditor runs, on a key or on loss of focus.
void uDiskSpaceCalc::openEditor(const DiskSpacePlannerModel::EditorPlace& place)
{
    if (!place.open)
        return;
    m_editorOpen = true;
    m_editor->setValue(place.value);
    // The place is relative to the chart and in fifteenths of a pixel. With the chart at x 4, a
    // place.x of 1500 puts the editor at 4 + 100 = 104.
    m_editor->move(m_chart->x() + int(place.x / 15), m_chart->y() + int(place.y / 15));
    m_editor->show();
    m_editor->raise();
    m_editor->setFocus();
}

// Hides the editor and hands its value to the model. It can be called more than once for one edit,
// and only the first call commits.
void uDiskSpaceCalc::closeEditor()
{
    if (!m_editorOpen)
        return;
    // Cleared before hiding, because hiding a focused widget takes its focus away and can bring
    // focusLeft back into this method, which would commit twice.
    m_editorOpen = false;
    m_editor->hide();
    m_model.commitPeriodEdit(m_editor->Value());
}

// The bands at their designed places (pixels), except that a caption or the capacity text wider
// than its designed box pushes what follows it to the right, so no text is cut at any font. The
// bands and the cool bar grow with what they hold; they are never narrower than designed.
void uDiskSpaceCalc::placeToolbar()
{
    struct Item {
        QWidget* widget;
        int x, width, height;   // designed; a label's width and height grow to its text
    };
    // Lays out one band from left to right and returns the size it needs. The first pass finds the
    // band's height and the second places the items, because centring them needs the final height.
    auto flow = [](QWidget* band, std::initializer_list<Item> items) {
        int right = 0, bandHeight = 24;
        // Labels grow to their text; boxes (the drive list, the margin, the capacity) grow down to
        // their font's line; buttons and separators keep their design.
        // (a box grows only where its font's line and the box's frame need more than its design).
        auto grows = [](const Item& item) {
            // Labels and separators are both QFrames, so what remains is the drive list and the
            // margin box. A font line of 16 needs 20, which is more than the margin box's 19 but
            // less than the drive list's 21, so only the margin box would grow.
            return !qobject_cast<const QAbstractButton*>(item.widget) && !qobject_cast<const QFrame*>(item.widget) &&
                   item.widget->fontMetrics().height() + 4 > item.height;
        };
        for (const Item& item : items) {
            if (qobject_cast<QLabel*>(item.widget))
                bandHeight = qMax(bandHeight, item.widget->sizeHint().height() + 4);
            else if (grows(item))
                bandHeight = qMax(bandHeight, item.widget->sizeHint().height() + 3);
        }
        for (const Item& item : items) {
            const bool label = qobject_cast<QLabel*>(item.widget) != nullptr;
            const int gap = item.x > 0 ? 2 : 0;
            // An item keeps its designed x unless the one before reaches too far. If "Leave"
            // needed 50 instead of 34, it would end at 162, moving the margin box from 148 to 164
            // and the next caption from 180 to 195.
            const int x = qMax(item.x, right + gap);
            const QSize need = item.widget->sizeHint();
            const int w = label ? qMax(item.width, need.width()) : item.width;
            const int h = label || grows(item) ? qMax(item.height, need.height()) : item.height;
            // In a band of the minimum height 24, a button of 21 lands at y 1, its designed row.
            item.widget->setGeometry(x, (bandHeight - h) / 2, w, h);
            // isHidden is false for a child that merely waits for its parent to be shown, so the
            // layout made before the first show counts it. The warning is counted even when
            // hidden, to keep its room.
            if (!item.widget->isHidden() || item.widget->objectName() == QLatin1String("lblWarning"))
                right = x + w;
        }
        return QSize(right, bandHeight);
    };
    const QSize buttons = flow(m_buttonBand, {{m_save, 0, 21, 21},
                                              {m_separators[0], 24, 2, 21},
                                              {m_viewHours, 28, 21, 21},
                                              {m_viewDays, 52, 21, 21},
                                              {m_separators[1], 78, 2, 21},
                                              {m_fit, 84, 21, 21},
                                              {m_fitLabel1, 112, 34, 16},
                                              {m_fitBuffer, 148, 29, 19},
                                              {m_fitLabel2, 180, 80, 16},
                                              {m_separators[2], 262, 2, 21},
                                              {m_lock, 268, 21, 21}});
    const QSize drives = flow(m_driveBand, {{m_drives, 0, 121, 21},
                                            {m_capacityLabel, 128, 98, 16},
                                            {m_capacity, 228, 60, 21},
                                            {m_warning, 292, 89, 21}});
    // At the designed widths the bands need 289 and 381, so 459 applies and the cool bar below
    // comes to 476.
    const int bandWidth = qMax(459, qMax(buttons.width(), drives.width()));
    m_buttonBand->setGeometry(11, 2, bandWidth, buttons.height());
    m_driveBand->setGeometry(11, 2 + buttons.height() + 2, bandWidth, drives.height());
    // With both bands 24 high, the drive band starts at 28 and its bottom() is 51, which gives the
    // designed 54. A button band of 30 would give 60, moving the scale and the chart down by 6.
    m_coolbar->setGeometry(0, 0, qMax(476, bandWidth + 17), qMax(54, m_driveBand->geometry().bottom() + 3));
    // A taller cool bar moves the scale and the chart down by as much.
    const int extra = m_coolbar->height() - 54;
    // The first call comes from buildToolbar, before the scale exists. The extra height is not
    // recorded then, so the next call still finds a difference and moves both.
    if (m_scale && extra != m_toolbarExtra) {
        m_toolbarExtra = extra;
        m_scale->move(kChartLeft, kScaleTop + extra);
        m_chart->move(kChartLeft, kChartTop + extra);
        // Keeps 4 pixels free below the chart and skips the resize when no height would be left.
        if (height() > kChartTop + extra + 4)
            m_chart->resize(m_chart->width(), height() - kChartTop - extra - 4);
    }
}

// The smallest size that shows the whole cool bar and the chart at its least height. It grows with
// the toolbar, so it can change after a font change.
QSize uDiskSpaceCalc::minimumSizeHint() const
{
    return QSize(m_coolbar->width(), kChartTop + m_toolbarExtra + m_chart->leastHeight() + 4);
}

void uDiskSpaceCalc::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The warning label is the last toolbar widget made, so testing it keeps a font change during
    // construction from laying out widgets that do not exist yet.
    if (event->type() == QEvent::FontChange && m_warning)
        placeToolbar();
}

// Gives the scale and the chart the full width right of their left margin, and the chart the
// height that is left. At 476 by 338 with no extra toolbar height, the chart becomes 472 by 266.
// Each guard leaves the old size when the result would not be positive.
void uDiskSpaceCalc::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (width() > 4) {
        m_scale->resize(width() - 4, m_scale->height());
        m_chart->resize(width() - 4, m_chart->height());
    }
    if (height() > kChartTop + m_toolbarExtra + 4)
        m_chart->resize(m_chart->width(), height() - kChartTop - m_toolbarExtra - 4);
}

bool uDiskSpaceCalc::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_fitBuffer) {
        if (event->type() == QEvent::FocusIn) {
            // Deferred until the current event is done: when a mouse click brings the focus, the
            // press that follows would otherwise place the cursor and undo the selection.
            QTimer::singleShot(0, m_fitBuffer, &QLineEdit::selectAll);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Does the same as the button, including writing back the margin the model holds.
                m_fit->click();
                return true;   // the key itself is dropped
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void uDiskSpaceCalc::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes the state from the model at each show; between shows the dataChangedChanged signal
    // keeps the button right.
    m_save->setEnabled(m_model.DataChanged());
    // May come back through driveShown, which selects the drive in the list without reporting it
    // to the model as a user's choice.
    m_model.showLastDrive();
}
