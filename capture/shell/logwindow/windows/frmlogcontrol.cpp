// The log window's drawing: captions in light grey and values in white on black, the level meters
// with the silence threshold marker, and the lists of recent events and logic lines.
#include "capture/shell/logwindow/windows/frmlogcontrol.h"

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "capture/shell/core/logwindowlayout.h"
#include "capture/shell/logwindow/core/historylines.h"
#include "capture/shell/logwindow/windows/levelmeterbar.h"
#include "platform/widgetry/windows/linelistview.h"
#include "platform/widgetry/windows/namelabel.h"
#include "platform/widgetry/windows/pathlabel.h"
#include "platform/widgetry/windows/twipform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kCaption(192, 192, 192);
const QColor kValue(255, 255, 255);

// The text colour goes into the label's own palette, so captions and values can differ inside one
// window. The parent widget owns the label and deletes it.
QLabel* label(QWidget* parent, const QString& name, const QColor& colour, const QString& text = QString())
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // QLabel's default mode guesses at rich text; plain text shows a log name or programme text
    // holding something like <b> exactly as written.
    l->setTextFormat(Qt::PlainText);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Window, Qt::black);
    l->setPalette(pal);
    return l;
}

// Works for a class that takes its parent in the constructor and derives from QFrame; build() uses
// it for LineListView and QListWidget. Item views paint from the Base and Text roles, not from
// Window and WindowText as labels do.
template <class List>
List* list(QWidget* parent, const QString& name)
{
    auto* l = new List(parent);
    l->setObjectName(name);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, kValue);
    l->setPalette(pal);
    l->setFrameShape(QFrame::NoFrame);
    return l;
}

}  // namespace

// Draws the picture afresh at each call. A dark square stands for "enstop" and a grey disc for
// "disrecord"; another key, even an empty or unknown one, gives the red disc of "enrecord".
QPixmap frmLogControl::LogImage16(const QString& key)
{
    QPixmap pm(16, 16);
    // A new pixmap's contents are undefined until filled; transparency lets the button show around
    // the shape.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (key == QLatin1String("enstop")) {
        p.fillRect(QRect(3, 3, 10, 10), QColor(40, 40, 40));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(key == QLatin1String("disrecord") ? QColor(128, 128, 128) : QColor(220, 0, 0));
        p.drawEllipse(QRect(2, 2, 12, 12));
    }
    return pm;
}

// Grey is the starting colour, so "LOG_DISABLED" and a key not listed here look the same.
QPixmap frmLogControl::LogImg32(const QString& key)
{
    QColor colour(128, 128, 128);
    if (key == QLatin1String("LOG_PROBLEM"))
        colour = QColor(220, 0, 0);
    else if (key == QLatin1String("LOG_WARN"))
        colour = QColor(240, 180, 0);
    else if (key == QLatin1String("LOG_ENABLED"))
        colour = QColor(0, 190, 0);
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(colour);
    p.drawEllipse(QRect(2, 2, 28, 28));
    return pm;
}

// The order counts: the controls must exist before a signal can reach the lambdas that use them,
// and the connections must stand before Load() so that what it emits is seen. The closing
// refresh() draws the first state even if Load() emitted nothing. parentForm is the logic's
// partner; parent is the Qt owner.
frmLogControl::frmLogControl(ILogControlParent* parentForm, QWidget* parent)
    : QWidget(parent), m_control(std::make_unique<LogControl>())
{
    setObjectName(QStringLiteral("frmLogControl"));
    build();
    connect(m_control.get(), &LogControl::displayChanged, this, [this] { refresh(); });
    connect(m_control.get(), &LogControl::historyAdded, this, [this](const QString& line) { appendHistory(line); });
    connect(m_control.get(), &LogControl::historyCleared, this, [this] { historyLines->clear(); });
    // Levels have a path of their own, so a level change touches the two meters without rebuilding
    // icons, texts and lists in refresh().
    connect(m_control.get(), &LogControl::levelsChanged, this, [this](int l, int r) {
        nctLeftVol->setLevel(l);
        nctRightVol->setLevel(r);
    });
    // The cursor is set, not counted: after two busy(true) signals a single busy(false) brings the
    // normal cursor back.
    connect(m_control.get(), &LogControl::busyChanged, this, [this](bool busy) {
        if (busy)
            setCursor(Qt::WaitCursor);
        else
            unsetCursor();
    });
    m_control->Load(parentForm);
    refresh();
}

frmLogControl::~frmLogControl()
{
    // The main window may be half torn down when its children go: the log is stopped (its files
    // completed) without calling it. The main window closes its log windows first to be told.
    if (!m_unloaded) {
        // The parent must be cleared before Unload(), which would otherwise still have it to call.
        // Signals sent while unloading find their controls alive, because QWidget's destructor
        // deletes the children after this body has ended.
        m_control->setParentForm(nullptr);
        m_control->Unload();
    }
}

QSize frmLogControl::SizeAt(const QFont& font)
{
    return Twips::Scale(font).size(QSize(LogWindowLayout::kLogWindowWidth, LogWindowLayout::kBandHeight));
}

// Runs twice from build() and again at each font change. On the first run the settings button is
// not yet made, hence the null check.
void frmLogControl::fitToFont()
{
    setFixedSize(SizeAt(font()));
    // The settings button: 1200 x 360 twips at the window's font, and never smaller than its
    // caption with room around it.
    if (cmdSettings) {
        const QSize design = Twips::Scale(font()).size(QSize(1200, 360));
        const QFontMetrics fm(cmdSettings->font());
        // The room grows with the font: at an average character width of 7 and a height of 16 the
        // hint gains 18 x 12 pixels. expandedTo() then takes the larger width and the larger
        // height separately.
        const QSize caption = cmdSettings->sizeHint() + QSize(2 * fm.averageCharWidth() + 4, fm.height() / 2 + 4);
        cmdSettings->setFixedSize(design.expandedTo(caption));
    }
    // Its place in the main window's area is as large as the window itself (it has no frame).
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->setFixedSize(size());
}

// Makes the controls first, then the layouts that place them, then the click connections. It needs
// m_control to exist, and it leaves the values empty for refresh() to fill.
void frmLogControl::build()
{
    fitToFont();
    // A plain child widget does not paint its Window colour by itself; without this the parent's
    // background would show instead of black.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    lblLoggerNameDesc = label(this, QStringLiteral("lblLoggerNameDesc"), kCaption, LogControl::Text(3008));
    lblLoggerName = label(this, QStringLiteral("lblLoggerName"), kValue);
    lblLogPathDesc = label(this, QStringLiteral("lblLogPathDesc"), kCaption, LogControl::Text(3002));
    lblLogPath = new PathLabel(this);
    lblLogPath->setObjectName(QStringLiteral("lblLogPath"));
    // Borrows the palette label() gave the log's name, so lblLoggerName has to be made before this
    // line.
    lblLogPath->setPalette(lblLoggerName->palette());
    lblRecordingDeviceDesc = label(this, QStringLiteral("lblRecordingDeviceDesc"), kCaption, LogControl::Text(3003));
    lblRecordingDevice = new NameLabel(this);
    lblRecordingDevice->setObjectName(QStringLiteral("lblRecordingDevice"));
    {
        QPalette pal = lblRecordingDevice->palette();
        pal.setColor(QPalette::WindowText, kValue);
        pal.setColor(QPalette::Window, Qt::black);
        lblRecordingDevice->setPalette(pal);
    }
    Label1 = label(this, QStringLiteral("Label1"), kCaption, LogControl::Text(3004));
    lblChannelmode = label(this, QStringLiteral("lblChannelmode"), kValue);
    lblRecordingDurationDesc = label(this, QStringLiteral("lblRecordingDurationDesc"), kCaption, LogControl::Text(3006));
    lblRecordingDuration = label(this, QStringLiteral("lblRecordingDuration"), kValue);
    lblRemainDesc = label(this, QStringLiteral("lblRemainDesc"), kCaption, LogControl::Text(3007));
    lblRecordingSpace = label(this, QStringLiteral("lblRecordingSpace"), kValue);
    lblTextCaptureDesc = label(this, QStringLiteral("lblTextCaptureDesc"), kCaption, LogControl::Text(3000));
    lblDLS = label(this, QStringLiteral("lblDLS"), kValue);
    lblLogData = label(this, QStringLiteral("lblLogData"), kCaption, LogControl::Text(3005));
    // A line longer than the list wraps onto the rows below it: an event is read whole without a
    // sideways scroll bar. A line added to the full list costs what it costs in an empty one.
    lstLogData = list<LineListView>(this, QStringLiteral("lstLogData"));
    // The line limit lies in the model, not in the view: at 2000 lines, adding event 2001 drops
    // event 1 and leaves events 2 to 2001. setModel() does not take ownership of a model.
    historyLines = new HistoryLines(LogControl::kMaxHistory, lstLogData);
    lstLogData->setModel(historyLines);
    lstLogData->setFocusPolicy(Qt::NoFocus);   // nothing to pick: no focus frame around a line
    lblLogic = label(this, QStringLiteral("lblLogic"), kCaption, LogControl::Text(3001));
    lstActiveHardware = list<QListWidget>(this, QStringLiteral("lstActiveHardware"));
    // Several logic lines can be active together. In single selection, refresh() selecting one row
    // would clear the one before it.
    lstActiveHardware->setSelectionMode(QAbstractItemView::MultiSelection);
    lstActiveHardware->setFocusPolicy(Qt::NoFocus);
    lstActiveHardware->setAttribute(Qt::WA_TransparentForMouseEvents);   // shows state; not for picking

    fraLevel = new QFrame(this);
    fraLevel->setObjectName(QStringLiteral("fraLevel"));
    nctLeftVol = new LevelMeterBar(fraLevel);
    nctLeftVol->setObjectName(QStringLiteral("nctLeftVol"));
    // The left meter alone is watched, since the marker's place is worked out from its geometry.
    nctLeftVol->installEventFilter(this);
    nctRightVol = new LevelMeterBar(fraLevel);
    nctRightVol->setObjectName(QStringLiteral("nctRightVol"));
    // A child of fraLevel but not part of its layout: placeThresholdMarker() sets its geometry by
    // hand, in the same coordinates as the meters'.
    picSilenceThreshold = new QFrame(fraLevel);
    picSilenceThreshold->setObjectName(QStringLiteral("picSilenceThreshold"));
    picSilenceThreshold->setAutoFillBackground(true);
    QPalette marker = picSilenceThreshold->palette();
    marker.setColor(QPalette::Window, QColor(0, 160, 255));
    picSilenceThreshold->setPalette(marker);
    picSilenceThreshold->hide();
    auto* meters = new QHBoxLayout(fraLevel);
    meters->setContentsMargins(6, 0, 0, 0);   // room for the marker at the left meter's side
    meters->setSpacing(2);
    meters->addWidget(nctLeftVol);
    meters->addWidget(nctRightVol);

    cmdRecord = new QToolButton(this);
    cmdRecord->setObjectName(QStringLiteral("cmdRecord"));
    cmdRecord->setIconSize(QSize(16, 16));
    cmdRecord->setFixedSize(28, 28);
    picStatus = new QLabel(this);
    picStatus->setObjectName(QStringLiteral("picStatus"));
    // Lies inside picStatus without a layout, at its top left corner and of the same size, so it
    // covers it fully.
    imgStatus = new QLabel(picStatus);
    imgStatus->setObjectName(QStringLiteral("imgStatus"));
    picStatus->setFixedSize(32, 32);
    imgStatus->setFixedSize(32, 32);

    chkAutostart = new QCheckBox(LogControl::Text(3009), this);
    chkAutostart->setObjectName(QStringLiteral("chkAutostart"));
    QPalette chk = chkAutostart->palette();
    chk.setColor(QPalette::WindowText, kCaption);
    chkAutostart->setPalette(chk);
    // The filter sees a mouse press before the box does, so the tag is already "down" when the
    // click signal follows.
    chkAutostart->installEventFilter(this);
    pnlLogDisabled = label(this, QStringLiteral("pnlLogDisabled"), kValue, QStringLiteral("This Log has not been enabled."));
    pnlLogDisabled->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlLogDisabled->setAlignment(Qt::AlignCenter);

    cmdSettings = new HoverCommand(this);
    cmdSettings->setObjectName(QStringLiteral("cmdSettings"));
    cmdSettings->setCaption(QStringLiteral("Settings"));
    cmdSettings->setToolTip(QStringLiteral("Log settings"));
    // The second pass sizes the settings button, which now has the caption its smallest size
    // depends on.
    fitToFont();

    // Left: meters, record button and status. Middle: the log's facts. Right: recent events, logic lines.
    auto* left = new QVBoxLayout;
    left->addWidget(fraLevel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdRecord);
    buttons->addWidget(picStatus);
    left->addLayout(buttons);

    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(6);
    facts->setVerticalSpacing(2);
    // The last widget of each row moves the counter on: the facts take rows 0 to 5, the stretch
    // row 6 and the bottom line row 7. A new fact needs the same row++ on its last widget.
    int row = 0;
    facts->addWidget(lblLoggerNameDesc, row, 0);
    facts->addWidget(lblLoggerName, row++, 1, 1, 3);
    facts->addWidget(lblLogPathDesc, row, 0);
    facts->addWidget(lblLogPath, row++, 1, 1, 3);
    facts->addWidget(lblRecordingDeviceDesc, row, 0);
    facts->addWidget(lblChannelmode, row, 1);
    facts->addWidget(Label1, row, 2);
    facts->addWidget(lblRecordingDevice, row++, 3);
    facts->addWidget(lblRecordingDurationDesc, row, 0);
    facts->addWidget(lblRecordingDuration, row++, 1, 1, 3);
    facts->addWidget(lblRemainDesc, row, 0);
    facts->addWidget(lblRecordingSpace, row++, 1, 1, 3);
    facts->addWidget(lblTextCaptureDesc, row, 0);
    facts->addWidget(lblDLS, row++, 1, 1, 3);
    // This empty row takes the spare height, keeping the facts together at the top and the buttons
    // at the foot.
    facts->setRowStretch(row++, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chkAutostart);
    // refresh() shows either this panel or the automatic-start box. The panel fills the spare
    // width when shown; when it is hidden, the stretch after it keeps the settings button at the
    // right.
    bottom->addWidget(pnlLogDisabled, 1);
    bottom->addStretch();
    bottom->addWidget(cmdSettings);
    facts->addLayout(bottom, row, 0, 1, 4);
    facts->setColumnStretch(3, 1);
    // An explicit minimum replaces the one a label derives from its text. Without it a long name
    // or programme text could demand more width than the fixed window has. The casts give the list
    // a single element type.
    for (QLabel* value : {lblLoggerName, static_cast<QLabel*>(lblLogPath), static_cast<QLabel*>(lblRecordingDevice), lblDLS})
        value->setMinimumWidth(40);
    // A card's name as the system gives it (card, device and PCM) is long: it wraps onto the lines
    // below, a word too long for a line cut in its middle, and is read whole in its tip; the
    // captions of its row stay at its first line.
    for (QLabel* inRow : {lblRecordingDeviceDesc, lblChannelmode, Label1, static_cast<QLabel*>(lblRecordingDevice)})
        inRow->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* right = new QVBoxLayout;
    right->setSpacing(1);
    right->addWidget(lblLogData);
    right->addWidget(lstLogData, 3);
    right->addWidget(lblLogic);
    right->addWidget(lstActiveHardware, 1);

    auto* all = new QHBoxLayout(this);
    all->setContentsMargins(4, 4, 4, 4);
    all->addLayout(left);
    // Spare width is shared 3 to 2 between the facts and the lists; the meter column has no
    // stretch and keeps its own width.
    all->addLayout(facts, 3);
    all->addLayout(right, 2);

    connect(cmdRecord, &QToolButton::clicked, this, [this] { m_control->RecordClicked(); });
    connect(cmdSettings, &HoverCommand::Click, this, [this] { m_control->SettingsClicked(); });
    // clicked, unlike toggled, is not emitted by setChecked(), so refresh() can correct the tick
    // without the setting being written back. The tag goes to "up" before the logic is called, so
    // one press counts for one click.
    connect(chkAutostart, &QCheckBox::clicked, this, [this](bool ticked) {
        if (m_autostartTag == QLatin1String("down")) {
            m_autostartTag = QStringLiteral("up");
            m_control->AutostartClicked(ticked);
        }
    });
}

bool frmLogControl::eventFilter(QObject* watched, QEvent* event)
{
    // Only the mouse changes the automatic start; keyboard toggling does not write the setting.
    if (watched == chkAutostart && event->type() == QEvent::MouseButtonPress)
        m_autostartTag = QStringLiteral("down");
    // The marker follows the left meter wherever the layout puts it.
    if (watched == nctLeftVol && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeThresholdMarker();
    // The filter only observes: the base class returns false, and the box and the meter still
    // handle their events themselves.
    return QWidget::eventFilter(watched, event);
}

// Copies the logic's whole display state into the controls and can be repeated freely. Data flows
// one way here: nothing in it calls a setter of LogControl.
void frmLogControl::refresh()
{
    const LogControlDisplay& d = m_control->display();
    lblLoggerName->setText(d.name);
    lblLogPath->setPath(d.logPath);
    lblRecordingDevice->setName(d.device);
    lblChannelmode->setText(d.channelMode);
    lblRecordingDuration->setText(d.duration);
    lblRecordingSpace->setText(d.space);
    lblDLS->setText(d.dlsText);
    lblDLS->setVisible(d.dlsVisible);
    lblTextCaptureDesc->setVisible(d.dlsVisible);
    lstActiveHardware->setVisible(d.logicVisible);
    lblLogic->setVisible(d.logicVisible);

    // Refill the logic list only when its lines changed; then follow the selection.
    bool same = lstActiveHardware->count() == d.logicItems.size();
    // With different counts the loop does not run at all, so item(i) is not asked for a row the
    // list lacks; otherwise it ends at the first difference.
    for (int i = 0; same && i < d.logicItems.size(); ++i)
        same = lstActiveHardware->item(i)->data(Qt::UserRole).toInt() == d.logicItems[i].index &&
               lstActiveHardware->item(i)->text() == d.logicItems[i].text;
    if (!same) {
        lstActiveHardware->clear();
        for (const auto& item : d.logicItems) {
            // Giving the list as parent both appends the item and hands it over to the list.
            auto* w = new QListWidgetItem(item.text, lstActiveHardware);
            // The line's index is kept beside its text because it need not equal the row; the
            // comparison above reads it at the next refresh.
            w->setData(Qt::UserRole, item.index);
        }
    }
    // Both lists have equal length by now. Selection is set on each pass, since a refill loses it
    // and it can change while the texts stay the same.
    for (int i = 0; i < d.logicItems.size(); ++i)
        lstActiveHardware->item(i)->setSelected(d.logicItems[i].selected);

    QIcon icon(LogImage16(d.recordPicture));
    // Without a pixmap for the disabled state Qt would derive a greyed one from the normal
    // picture.
    icon.addPixmap(LogImage16(d.recordDisabledPicture), QIcon::Disabled);
    cmdRecord->setIcon(icon);
    cmdRecord->setToolTip(d.recordTip);
    cmdRecord->setEnabled(d.recordEnabled);
    cmdSettings->setEnabled(d.settingsEnabled);
    chkAutostart->setEnabled(d.autostartEnabled);
    if (chkAutostart->isChecked() != d.autostartChecked)
        chkAutostart->setChecked(d.autostartChecked);
    chkAutostart->setVisible(d.logEnabled);
    pnlLogDisabled->setVisible(!d.logEnabled);

    imgStatus->setPixmap(LogImg32(d.statusIcon));
    // The tip is set on both labels, the picture and the holder beneath it.
    imgStatus->setToolTip(d.statusTip);
    picStatus->setToolTip(d.statusTip);
    imgStatus->setProperty("tag", d.statusTag);

    nctLeftVol->setLevel(d.leftLevel);
    nctRightVol->setLevel(d.rightLevel);
    picSilenceThreshold->setVisible(d.thresholdVisible);
    // Needed even when nothing was resized, because the threshold itself may have changed.
    placeThresholdMarker();
}

void frmLogControl::appendHistory(const QString& line)
{
    historyLines->append(line);
    // Must come after the append, so that the scroll range already includes the new line.
    lstLogData->scrollToBottom();
}

void frmLogControl::placeThresholdMarker()
{
    const LogControlDisplay& d = m_control->display();
    const QRect meter = nctLeftVol->geometry();
    // Measures up from the meter's foot. With the meter at 0, 100 pixels high and a threshold of
    // 25, top is 0 + 100 - 25 = 75. Multiplying before dividing matters: 25 / 100 in integers
    // would be 0.
    const int top = meter.top() + meter.height() - meter.height() * d.thresholdPercent / 100;
    // The marker is 3 pixels high and starts one above the threshold, so 75 gives rows 74 to 76.
    // The bounds keep it inside the frame at 0 and 100 percent, and qMax keeps the upper bound
    // from turning negative in a frame under 3 pixels high. Its 5 pixels of width fit in the
    // layout's left margin of 6.
    picSilenceThreshold->setGeometry(0, qBound(0, top - 1, qMax(0, fraLevel->height() - 3)), 5, 3);
    picSilenceThreshold->raise();
}

// Qt holds back the resize event of a widget not yet shown, so the size set early in build() does
// not bring this call before the meters exist.
void frmLogControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeThresholdMarker();
}

void frmLogControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToFont();
}

void frmLogControl::closeEvent(QCloseEvent* event)
{
    if (!m_unloaded) {
        // Set before Unload(), so a second close arriving meanwhile, or the destructor later, does
        // not unload again. Unlike the destructor, closing leaves the parent in place to be told
        // that the log has stopped.
        m_unloaded = true;
        m_control->Unload();
    }
    QWidget::closeEvent(event);
}

void frmLogControl::ShowWindow()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->show();
    // Showing the frame does not show a child that was hidden explicitly, so the window is shown
    // as well.
    show();
}

void frmLogControl::MoveTo(int leftTwips, int topTwips)
{
    // Inside an MDI area the surrounding subwindow has to move; moving this widget would shift it
    // within its own frame.
    QWidget* w = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    // The scale comes from the window's present size, so bands stay one window high at each font:
    // at 176 pixels high, 2640 twips down gives 176 and 7920 gives 528.
    const LogWindowLayout::LayoutScale scale(width(), height());
    w->move(scale.pixelsAcross(leftTwips), scale.pixelsDown(topTwips));
}
