// The per-log settings dialog: its tabs wired together, the totals, Apply, the buttons and the keys.
#include "capture/logsettings/windows/frmlogsettings.h"

#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/core/foldertransfer.h"
#include "capture/logsettings/core/logsettingsapply.h"
#include "capture/logsettings/core/logsettingsloader.h"
#include "shared/logmodel/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/screenfit.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The list is shared by the dialogs of this class and created on first use. Its guarded pointers
// turn null when a dialog is destroyed, so readers have to test an entry before using it.
QList<QPointer<frmLogSettings>>& openDialogs()
{
    static QList<QPointer<frmLogSettings>> list;
    return list;
}

}  // namespace

frmLogSettings::frmLogSettings(LogSettingsHost& host, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_work(host)
{
    setObjectName(QStringLiteral("frmLogSettings"));
    setWindowTitle(QStringLiteral("Options"));
    setMinimumWidth(780);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tbsOptions"));
    // Every caption whole: the tab strip's full width is the dialog's minimum, at any font.
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabStrip = std::make_unique<TabStripFit>(m_tabs);
    // The order of these calls fixes the tab numbers, from General at 0 to Serial Sources at 7.
    // DisableTab() and EnableTab() rely on General being 0 and Audio Formats being 3, and
    // SelectTab() takes the same numbers, so a tab inserted in between shifts them.
    addTab(m_general = new LogSettingsGeneralTab(m_work), QStringLiteral("General"));
    addTab(m_client = new LogSettingsClientTab(m_work), QStringLiteral("Client Settings"));
    addTab(m_periodsTab = new LogSettingsPeriodsTab(m_work), QStringLiteral("Logging Periods"));
    addTab(m_formats = new LogSettingsFormatsTab(m_work), QStringLiteral("Audio Formats"));
    addTab(m_lines = new LogSettingsLinesTab(m_work), QStringLiteral("Hardware Lines"));
    addTab(m_silence = new LogSettingsSilenceTab(m_work), QStringLiteral("Silence Detector"));
    addTab(m_zir = new LogSettingsZirTab(m_work), QStringLiteral("ZIR"));
    addTab(m_serial = new LogSettingsSerialTab(m_work), QStringLiteral("Serial Sources"));

    QFrame* totals = buildTotals();
    m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
    m_cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdApply->setObjectName(QStringLiteral("cmdApply"));
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdOK->setDefault(true);
    // In a QDialog a focused auto-default button takes over the Enter key. Turning that off for
    // Apply and Cancel leaves Enter with OK, wherever the focus is among the three.
    m_cmdApply->setAutoDefault(false);
    m_cmdCancel->setAutoDefault(false);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmLogSettings::okClicked);
    connect(m_cmdApply, &QPushButton::clicked, this, [this] { Apply(); });
    // The filter lets eventFilter() see a mouse press on OK or Apply before the button does.
    m_cmdOK->installEventFilter(this);
    m_cmdApply->installEventFilter(this);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmLogSettings::cancelClicked);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdApply);
    buttons->addWidget(m_cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(totals);
    layout->addLayout(buttons);

    // The in-place editor, laid over an output line or a tags cell; while it is open Enter is its own.
    m_editor = new LogSettingsInPlaceEditor(this);
    connect(m_editor, &LogSettingsInPlaceEditor::OpenChanged, this, [this](bool open) { m_cmdOK->setDefault(!open); });

    connectTabs();
    ReCalcTotal();
    fitTabs();
    m_tabs->setCurrentIndex(0);
    openDialogs().append(this);

    // The dialog's own keys come before the control with the focus.
    auto pageBy = [this](int step) {
        m_work.Touch();
        const int n = m_tabs->count();
        // Adding n before the remainder keeps the result from going negative. With 8 tabs,
        // stepping back from tab 0 gives (0 - 1 + 8) % 8 = 7, and stepping forward from tab 7
        // gives 16 % 8 = 0.
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + n) % n);
    };
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [pageBy] { pageBy(1); });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    connect(previous, &QShortcut::activated, this, [pageBy] { pageBy(-1); });
    // Shift with Tab can arrive as Key_Backtab or as Key_Tab, depending on the platform, so both
    // forms are bound to the same step back.
    auto* previous2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
    connect(previous2, &QShortcut::activated, this, [pageBy] { pageBy(-1); });
    auto* rename = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(rename, &QShortcut::activated, this, [this] {
        m_work.Touch();
        BeginEditFormatName();
    });
}

frmLogSettings::~frmLogSettings()
{
    // The first call takes out this dialog, so openFor() cannot return it while it is being torn
    // down; the second sweeps out entries that have already turned null.
    openDialogs().removeAll(QPointer<frmLogSettings>(this));
    openDialogs().removeAll(QPointer<frmLogSettings>());
}

void frmLogSettings::addTab(LogSettingsTab* tab, const QString& caption)
{
    // m_tabPages keeps the pages in tab order as LogSettingsTab pointers, which lets
    // CollectValues() go through them without knowing their concrete types.
    m_tabPages.push_back(tab);
    m_tabs->addTab(tab, caption);
}

// Creates the two value labels that ReCalcTotal() writes to, so it has to run before the first
// ReCalcTotal() in the constructor.
QFrame* frmLogSettings::buildTotals()
{
    auto* totals = new QFrame(this);
    totals->setFrameShape(QFrame::StyledPanel);
    auto* tl = new QGridLayout(totals);
    tl->addWidget(new QLabel(QStringLiteral("Total space required for Audio"), totals), 0, 0);
    m_lblTotalSpcMB = new QLabel(totals);
    m_lblTotalSpcMB->setObjectName(QStringLiteral("lblTotalSpcMB"));
    tl->addWidget(m_lblTotalSpcMB, 0, 1);
    tl->addWidget(new QLabel(QStringLiteral("Your Output with the longest logging period is "), totals), 1, 0);
    m_lblTotalLoggingPeriod = new QLabel(totals);
    m_lblTotalLoggingPeriod->setObjectName(QStringLiteral("lblTotalLoggingPeriod"));
    auto* days = new QHBoxLayout;
    days->addWidget(m_lblTotalLoggingPeriod);
    days->addWidget(new QLabel(QStringLiteral(" Days"), totals));
    days->addStretch();
    tl->addLayout(days, 1, 1);
    return totals;
}

// What one tab does to another: the tabs never reach each other themselves.
void frmLogSettings::connectTabs()
{
    connect(m_general, &LogSettingsGeneralTab::LogRenamed, m_zir, &LogSettingsZirTab::LogRenamed);
    connect(m_general, &LogSettingsGeneralTab::AltCommentChosen, m_client, &LogSettingsClientTab::AltCommentChosen);
    connect(m_general, &LogSettingsGeneralTab::TotalsChanged, this, &frmLogSettings::ReCalcTotal);
    connect(m_periodsTab, &LogSettingsPeriodsTab::TotalsChanged, this, &frmLogSettings::ReCalcTotal);
    connect(m_formats, &LogSettingsFormatsTab::FormatsChanged, this, [this] {
        m_periodsTab->RefreshDisplay();
        m_general->SegmentChanged();
    });
    connect(m_formats, &LogSettingsFormatsTab::EditNameRequested, this, &frmLogSettings::BeginEditFormatName);
    connect(m_serial, &LogSettingsSerialTab::EditTagsRequested, this, &frmLogSettings::editSerialTags);
}

// ---- loading ----

void frmLogSettings::setlogNum(qint16 value)
{
    // Log numbers count from 1: with 4 logs, 1 to 4 pass while 0 and 5 throw. The number is stored
    // after the test, so a refused value leaves the previous one in place.
    if (value < 1 || value > m_host.GetLogCount())
        throw RaisedError(errLogIndex, QStringLiteral("frmLogSettings.LogIndex(Let)"),
                          QStringLiteral("The specified log index is out of range (") + QString::number(value) +
                              QLatin1Char(')'));
    m_work.logNum = value;
}

void frmLogSettings::LoadLog()
{
    // Set before the checks below, so a load that finds no usable log counts as done and
    // showEvent() does not repeat it. The tabs then keep the state they were constructed with.
    m_loaded = true;
    if (m_work.logNum < 1 || m_work.logNum > m_host.GetLogCount())
        return;
    CLogRecorder* recorder = m_work.Recorder();
    if (!recorder || !recorder->Log() || !recorder->Stream())
        return;
    // Raised while the controls are being filled, so that code sharing m_work can tell a load from
    // an edit by the user. A new early return between here and the reset below would leave it set.
    m_work.loading = true;
    const QStringList sources = m_host.SerialSourceNames();
    const LogSettingsValues v = LogSettingsLoader::FromLog(*recorder->Log(), *recorder->Stream(), m_lines->OfferedLines(),
                                                           int(sources.size()), sources, m_work.periods);
    // The lines first, the totals last: they add up what the other tabs show.
    m_lines->Load(v);
    m_general->Load(v);
    m_formats->Load(v);
    m_periodsTab->Load(v);
    m_client->Load(v);
    m_zir->Load(v);
    m_silence->Load(v);
    m_serial->Load(v);
    // Called once the tabs have their values, because the segment display also has to follow the
    // formats; connectTabs() makes the same call when the formats change.
    m_general->SegmentChanged();
    // The change flags are reset after the tabs are filled, so anything marked during the load is
    // dropped. CollectValues() starts from these flags, and a freshly opened log must not look
    // edited.
    m_work.flags = LogSettingsValues();
    m_work.loading = false;
    m_tabs->setCurrentIndex(0);
}

// The dialog is at least as wide as the tab strip with every caption whole (never below 780); on a
// screen too narrow for that (larger fonts on a small display) the tabs first close up, and only
// where even that is too wide does the dialog stay on the screen and the strip scroll.
void frmLogSettings::fitTabs()
{
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int beside = margins.left() + margins.right() + 4;
    // The screen's free width less the window manager's frame (the style's, before the window has one).
    const int room = ScreenFit::roomFor(this).width();
    // With 9 pixel margins, beside is 9 + 9 + 4 = 22. If the strip needs 900 in a room of 1200,
    // the minimum becomes 922; if it needs 600, the floor of 780 applies. In a room of 700 the
    // outer qMin wins and the minimum drops to 700, below the floor.
    setMinimumWidth(qMin(room, qMax(780, m_tabStrip->fitInto(room - beside) + beside)));
}

void frmLogSettings::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_tabs)
        fitTabs();
}

void frmLogSettings::showEvent(QShowEvent* event)
{
    // Loading waits for the first show, so the caller can construct the dialog and then call
    // setlogNum(). Hiding and showing it again does not reload, which keeps edits not yet applied.
    if (!m_loaded)
        LoadLog();
    fitTabs();   // the window manager's frame may be known now
    QDialog::showEvent(event);
}

// ---- locks ----

void frmLogSettings::DisableTab(qint16 tab)
{
    // A number outside the tab strip is ignored. Of the valid ones, 0 and 3 have a lock and the
    // others do nothing; EnableTab() mirrors this.
    if (tab < 0 || tab >= m_tabs->count())
        return;
    if (tab == 0)
        m_general->Lock();
    else if (tab == 3)
        m_formats->Lock(true);
}

void frmLogSettings::EnableTab(qint16 tab)
{
    if (tab < 0 || tab >= m_tabs->count())
        return;
    if (tab == 0)
        m_general->Unlock();
    else if (tab == 3)
        m_formats->Lock(false);
}

void frmLogSettings::ReCalcTotal()
{
    // The three periods only: the segment size is a megabyte figure and does not belong in a byte sum.
    m_lblTotalSpcMB->setText(GeneralUtilities::FormatByteSize(m_periodsTab->TotalDiskSize(), 5, 2));
    // The cast to double keeps the fraction of a day: 36 hours become 1.50, where an integer
    // division would give 1. QLocale supplies the user's decimal separator.
    m_lblTotalLoggingPeriod->setText(QLocale().toString(double(m_periodsTab->TotalHours()) / 24.0, 'f', 2));
}

// ---- in-place editing ----

void frmLogSettings::BeginEditFormatName()
{
    QListWidget* list = m_formats->lstOutputFormats;
    const int k = list->currentRow();
    if (k < 0)
        return;
    // The item's rectangle is in the list viewport's coordinates while the editor is a child of
    // the dialog, hence the mapping. The row is captured by value, so the new name goes to the row
    // the edit began on even if the selection has moved since.
    const QRect line = list->visualItemRect(list->item(k));
    const QPoint topLeft = list->viewport()->mapTo(this, line.topLeft());
    m_editor->Open(QRect(topLeft, QSize(list->viewport()->width(), line.height() + 4)), list->item(k)->text(),
                   [this, k](const QString& text) { m_formats->RenameOutput(k, text); });
}

void frmLogSettings::editSerialTags(int row)
{
    QTableWidget* grid = m_serial->grdSerial;
    // Column 2 holds the tags, and the cell must have an item, since its rectangle and text are
    // both taken from it. The editor is one pixel smaller each way than the cell.
    const QRect cell = grid->visualItemRect(grid->item(row, 2));
    const QPoint topLeft = grid->viewport()->mapTo(this, cell.topLeft());
    m_editor->Open(QRect(topLeft, QSize(cell.width() - 1, cell.height() - 1)), grid->item(row, 2)->text().trimmed(),
                   [this, row](const QString& text) { m_serial->SetTags(row, text); });
}

// Returning true swallows the press, so the button is never pushed down and sends no clicked
// signal. The order of the conditions matters: TakeRefusedPress() is asked only for a mouse press
// on one of the two buttons, not for the other events passing through.
bool frmLogSettings::eventFilter(QObject* watched, QEvent* event)
{
    // The focus reached OK or Apply with this press, after a period box refused to let it go.
    if ((watched == m_cmdOK || watched == m_cmdApply) && event->type() == QEvent::MouseButtonPress &&
        m_silence->TakeRefusedPress(watched))
        return true;
    return QDialog::eventFilter(watched, event);
}

// ---- values and Apply ----

LogSettingsValues frmLogSettings::CollectValues() const
{
    // Starts from the stored change flags, then lets the tabs write their part in tab order; if
    // two tabs wrote the same field, the later one would win.
    LogSettingsValues v = m_work.flags;
    v.logNum = m_work.logNum;
    for (const LogSettingsTab* tab : m_tabPages)
        tab->Collect(v);
    return v;
}

bool frmLogSettings::Apply()
{
    m_work.Touch();
    // A local copy that the run may alter. The results are handed back to the tabs and flags one
    // by one below, so a new field that a run can change needs its own line there.
    LogSettingsValues v = CollectValues();
    LogSettingsApply apply(m_host, *this);
    const bool done = apply.Run(v, m_work.periods);
    // What a run may change in the dialog: the admin report unticked, the computed client folder, the flags.
    m_silence->ShowAdminMail(v.adminMail);
    // Copied back after a failed run as well: a change the run left marked stays marked, and the
    // next CollectValues() passes it on again.
    m_work.flags.logPathChanged = v.logPathChanged;
    m_work.flags.logNameChanged = v.logNameChanged;
    m_work.flags.clientPathChanged = v.clientPathChanged;
    m_work.flags.altCommentChanged = v.altCommentChanged;
    if (done) {
        CLogRecorder* recorder = m_work.Recorder();
        const QString altComment = recorder && recorder->Log() ? recorder->Log()->AltCommentLoc() : QString();
        // The pointer refers to a local string and is good only for the duration of the call. Null
        // tells the Client tab that there is no comment to take over, as in the failure branch.
        m_client->ShowApplied(v.clientLogPath, recorder && recorder->Log() ? &altComment : nullptr);
        m_formats->ShowSelectedOutput();   // the editors show the fresh working copies
    } else {
        m_client->ShowApplied(v.clientLogPath, nullptr);
        m_applyTag = QStringLiteral("1");
    }
    return done;
}

QString frmLogSettings::applyTag() const
{
    return m_applyTag;
}

void frmLogSettings::okClicked()
{
    // OK can also be reached by keyboard, where the mouse press filter plays no part, so the
    // silence periods are tested again here.
    if (!m_silence->PeriodsAccepted())
        return;
    // Apply() writes "1" on failure but does not reset the tag on success. Without this line, one
    // failed Apply would keep OK from closing the dialog even after the problem was put right.
    m_applyTag = QStringLiteral("0");
    Apply();
    if (m_applyTag == QLatin1String("1"))
        return;
    m_work.Touch();
    accept();
}

void frmLogSettings::cancelClicked()
{
    m_work.Touch();
    // The host is told before reject(), so a caller resuming from a modal exec() already finds the
    // cancel recorded.
    m_host.SetCancelAction(true);
    reject();
}

void frmLogSettings::closeEvent(QCloseEvent* event)
{
    // The close box is Cancel: a new log's caller must not take it for an Apply.
    m_host.SetCancelAction(true);
    QDialog::closeEvent(event);
}

void frmLogSettings::keyPressEvent(QKeyEvent* event)
{
    m_work.Touch();
    // The open editor is served before the dialog: the first Escape ends the edit and a second one
    // cancels the dialog. Enter likewise commits the text instead of pressing OK.
    if (event->key() == Qt::Key_Escape && m_editor->IsOpen()) {
        m_editor->End();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_editor->IsOpen()) {
        m_editor->Commit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Goes through cancelClicked() because QDialog's own Escape handling would only reject,
        // without telling the host.
        cancelClicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- prompts ----

int frmLogSettings::Message(const QString& text, int style)
{
    return MsgBox(text, style);
}

QString frmLogSettings::CustomMessage(const QString& prompt, const QStringList& buttons, int icon)
{
    return GeneralUtilities::CustomMessageBox(prompt, buttons, QCoreApplication::applicationName(), icon);
}

void frmLogSettings::SelectTab(int tab)
{
    m_tabs->setCurrentIndex(tab);
}

// Repeated busy calls add no second wait cursor, while a single SetBusy(false) pops the entire
// override cursor stack, including cursors set elsewhere. The enabled state follows disableDialog
// regardless of busy, so it must be false in the call that ends the work.
void frmLogSettings::SetBusy(bool busy, bool disableDialog)
{
    if (busy && !QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!busy)
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    setEnabled(!disableDialog);
}

void frmLogSettings::TransferStarted(FolderTransferJob& job, const QString& title)
{
    auto* progress = new QProgressDialog(title, QStringLiteral("Cancel"), 0, 1000, this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(500);
    // Byte counts can exceed an int, so progress is scaled to thousandths: 3 GB of 4 GB gives 750.
    // A total of 0 shows as complete and avoids dividing by zero. For a modal box setValue() also
    // processes events, so a Cancel click may be handled inside this call.
    connect(&job, &FolderTransferJob::progress, progress, [progress](qint64 done, qint64 total) {
        progress->setValue(total > 0 ? int(done * 1000 / total) : 1000);
    });
    connect(progress, &QProgressDialog::canceled, &job, &FolderTransferJob::cancel);
    // The box is removed when the job finishes or is destroyed, whichever comes first; asking for
    // deleteLater() twice does no harm.
    connect(&job, &FolderTransferJob::finished, progress, &QObject::deleteLater);
    connect(&job, &QObject::destroyed, progress, &QObject::deleteLater);
}

// ---- opening ----

frmLogSettings* frmLogSettings::openFor(int logNum)
{
    for (const auto& d : openDialogs())
        if (d && d->logNum() == logNum)
            return d;
    return nullptr;
}

frmLogSettings* frmLogSettings::ShowLogSettings(LogSettingsHost& host, int logNum, QWidget* owner, bool modal)
{
    // A log has one dialog at a time, so edits in an open one are not shadowed by a second. In
    // this case host, owner and modal are ignored, and the call returns at once even if modal was
    // requested.
    if (frmLogSettings* open = openFor(logNum)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new frmLogSettings(host, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The number has to be set before exec() or show(), because the first show loads the log.
    dialog->setlogNum(qint16(logNum));
    if (modal) {
        dialog->exec();
        // With WA_DeleteOnClose the dialog is already deleted when exec() returns, so there is no
        // pointer left to hand out. A modeless dialog also deletes itself on closing, so a caller
        // keeping the pointer should guard it.
        return nullptr;
    }
    dialog->show();
    return dialog;
}
