// The support file dialog.
#include "capture/shell/periphery/windows/frmsupportfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

#include "capture/shell/periphery/core/programversion.h"
#include "capture/shell/periphery/core/supportfilegenerator.h"
#include "capture/shell/periphery/core/supportfilelist.h"
#include "capture/shell/periphery/windows/frmpersonaldetails.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "shared/general/settingskeys.h"

namespace {
// The value has its top bit set and does not fit a positive qint32; the cast keeps the bits and
// makes it -2147483633.
constexpr qint32 kButtonFace = qint32(0x8000000F);

void problem(const QString& what)
{
    MsgBox(QStringLiteral("There was a problem ") + what, vbExclamation);
}
}  // namespace

// Builds the controls, connects them and the generator's events, and last sets the default time
// span. The connections have to be in place before the span is set, because they carry a time
// picker's date over to the date picker.
frmSupportFile::frmSupportFile(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSupportFile"));
    setWindowTitle(QStringLiteral("Create Brindle Support File"));
    auto* layout = new QVBoxLayout(this);

    fraManual = new QGroupBox(QStringLiteral("Information To Include:"), this);
    auto* grid = new QGridLayout(fraManual);
    cboLogs = new QComboBox(fraManual);
    cboLogs->setObjectName(QStringLiteral("cboLogs"));
    // Stays hidden until setProduct(0). While hidden it remains at position 0, the entry for all
    // logs.
    cboLogs->hide();
    grid->addWidget(cboLogs, 0, 0, 1, 4);
    dtpStartDate = new QDateEdit(fraManual);
    dtpStartTime = new QDateTimeEdit(fraManual);
    dtpEndDate = new QDateEdit(fraManual);
    dtpEndTime = new QDateTimeEdit(fraManual);
    for (QDateEdit* d : {dtpStartDate, dtpEndDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    // Each bound is one moment: its time picker carries the date and the time and shows the time;
    // the date picker beside it shows that moment's date.
    for (QDateTimeEdit* t : {dtpStartTime, dtpEndTime}) {
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        // A format without a date ties the edit to today's date: free it to carry any date.
        t->clearMinimumDateTime();
        t->clearMaximumDateTime();
    }
    grid->addWidget(new QLabel(QStringLiteral("Start Date:"), fraManual), 1, 0);
    grid->addWidget(dtpStartDate, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Start Time:"), fraManual), 1, 2);
    grid->addWidget(dtpStartTime, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("End Date:"), fraManual), 2, 0);
    grid->addWidget(dtpEndDate, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("End Time:"), fraManual), 2, 2);
    grid->addWidget(dtpEndTime, 2, 3);
    chkDataOnly = new QCheckBox(QStringLiteral("Send Data Only (no audio) "), fraManual);
    grid->addWidget(chkDataOnly, 3, 0, 1, 4);
    layout->addWidget(fraManual);

    fraReason = new QGroupBox(QStringLiteral("&Reason for sending Support File:"), this);
    auto* reasonLayout = new QVBoxLayout(fraReason);
    txtReason = new QPlainTextEdit(fraReason);
    // Tab moves on to the next control instead of being typed into the reason.
    txtReason->setTabChangesFocus(true);
    reasonLayout->addWidget(txtReason);
    layout->addWidget(fraReason, 1);

    auto* idRow = new QHBoxLayout;
    auto* lblSupportIDDesc = new QLabel(QStringLiteral("Brindle Support &ID:"), this);
    txtSupportID = new QLineEdit(this);
    txtSupportID->setFont(QFont(QStringLiteral("Courier New")));
    lblSupportIDDesc->setBuddy(txtSupportID);
    idRow->addWidget(lblSupportIDDesc);
    idRow->addWidget(new QLabel(QStringLiteral("[BRN"), this));
    idRow->addWidget(txtSupportID, 1);
    idRow->addWidget(new QLabel(QStringLiteral("]"), this));
    layout->addLayout(idRow);
    txtSupportID->installEventFilter(this);
    txtReason->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    cmdMakeFile = new QPushButton(QStringLiteral("Make File"), this);
    cmdMakeFile->setDefault(true);
    cmdEditPerson = new QPushButton(QStringLiteral("Edit Personal Details"), this);
    cmdHelp = new QPushButton(QStringLiteral("Help"), this);
    cmdHelp->setEnabled(false);   // no help page for this dialog
    buttons->addWidget(cmdMakeFile);
    buttons->addWidget(cmdEditPerson);
    buttons->addStretch(1);
    buttons->addWidget(cmdHelp);
    layout->addLayout(buttons);

    pnlStatus = new QWidget(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    auto* statusRow = new QHBoxLayout(pnlStatus);
    lblStatus = new QLabel(QStringLiteral("Status:"), pnlStatus);
    prgProgress = new QProgressBar(pnlStatus);
    prgProgress->setRange(0, 100);
    cmdStop = new QPushButton(QStringLiteral("Stop"), pnlStatus);
    // Buttons in a dialog take Enter when they have the focus; this one is exempt, so Enter does
    // not stop a run.
    cmdStop->setAutoDefault(false);
    statusRow->addWidget(lblStatus, 1);
    statusRow->addWidget(prgProgress, 2);
    statusRow->addWidget(cmdStop);
    layout->addWidget(pnlStatus);
    pnlStatus->hide();

    // One generator serves the dialog for its whole life, which is why each run starts by clearing
    // the files and keys of the run before.
    SupportFileGenerator1 = new SupportFileGenerator(this);
    SupportFileGenerator1->setcfgfilesection(QStringLiteral("Arvov4"));

    connect(cmdMakeFile, &QPushButton::clicked, this, &frmSupportFile::cmdMakeFile_Click);
    connect(cmdEditPerson, &QPushButton::clicked, this, &frmSupportFile::cmdEditPerson_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmSupportFile::cmdStop_Click);
    // A date picker moves the date of its time picker and keeps the time of day; a moment set on
    // the time picker shows its date in the date picker (neither signals again for an equal date).
    // (setDate on an edit without date sections loses the time of day: the moment is set whole.)
    connect(dtpStartDate, &QDateEdit::dateChanged, this,
            [this](QDate d) { dtpStartTime->setDateTime(QDateTime(d, dtpStartTime->time())); });
    connect(dtpEndDate, &QDateEdit::dateChanged, this,
            [this](QDate d) { dtpEndTime->setDateTime(QDateTime(d, dtpEndTime->time())); });
    connect(dtpStartTime, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& m) { dtpStartDate->setDate(m.date()); });
    connect(dtpEndTime, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& m) { dtpEndDate->setDate(m.date()); });

    // The generator's events.
    auto* g = SupportFileGenerator1;
    connect(g, &SupportFileGenerator::CreateStarted, this, [this] { ShowProgress(QStringLiteral("Creating...")); });
    // The generator waits with the loop turning: Stop is seen at the next progress.
    connect(g, &SupportFileGenerator::CreateProgress, this, [this](qint32 percent, bool& cancel) {
        // The bar follows the package being built, and the answer goes back through the reference:
        // cancel becomes true once Stop has been clicked.
        setBar(percent);
        cancel = m_stop;
    });
    connect(g, &SupportFileGenerator::CreateFinished, this, [this](const QString&) { HideProgress(); });
    connect(g, &SupportFileGenerator::CreateFailed, this, [this](qint32, const QString& description) {
        problem(QStringLiteral("creating the Support File - ") + description);
        HideProgress();
    });
    connect(g, &SupportFileGenerator::SendStarted, this, [this] { ShowProgress(QStringLiteral("Sending...")); });
    connect(g, &SupportFileGenerator::SendProgress, this, [this](qint32 percent, bool& cancel) {
        setBar(percent);
        cancel = m_stop;
    });
    connect(g, &SupportFileGenerator::SendFinished, this, [this] {
        HideProgress();
        MsgBox(QStringLiteral("Your Support File has been successfully sent to Brindle"), vbInformation);
    });
    connect(g, &SupportFileGenerator::SendFailed, this, [this](qint32, const QString& description) {
        problem(QStringLiteral("uploading the Support File - ") + description);
        HideProgress();
    });
    connect(g, &SupportFileGenerator::SendWarning, this, [](qint32 code, bool& cancel) {
        // Other warnings leave cancel as it came, so the sending goes on.
        if (code != SupportFileGenerator::SendWarningLarge)
            return;
        if (MsgBox(QStringLiteral("Caution - this Support File is quite large and may take some time to send.\n\n"
                                  "Are you sure you want to continue?"),
                   vbYesNo + vbQuestion)
            == vbNo)
            cancel = true;
    });
    connect(g, &SupportFileGenerator::SaveFinished, this, [](const QString& file) {
        MsgBox(QStringLiteral("Your Support File has been successfully saved to ") + file, vbInformation);
    });
    connect(g, &SupportFileGenerator::SaveFailed, this, [](const QString& file, const QString& description) {
        MsgBox(QStringLiteral("There was a problem saving the Support File to ") + file
                   + QStringLiteral(" and the Description of the error was:\n\n") + description,
               vbInformation);
    });

    // Load: a one-minute span that ended five minutes ago.
    const QDateTime now = platform::Clock::now().toTimeZone(platform::Clock::timeZone());
    // Both dates start as today, and the moments set below correct them through the connections.
    // At 00:03 the end becomes 23:58 and the start 23:57 of the day before, and both date pickers
    // move back a day.
    dtpStartDate->setDate(now.date());
    dtpEndDate->setDate(now.date());
    const QDateTime end = now.addSecs(-5 * 60);
    const QDateTime start = end.addSecs(-60);
    // The moment is rebuilt from its date and time alone, so the picker holds plain wall-clock
    // values. cmdMakeFile_Click attaches the program's time zone again.
    dtpEndTime->setDateTime(QDateTime(end.date(), end.time()));
    dtpStartTime->setDateTime(QDateTime(start.date(), start.time()));
    // This entry must stay at position 0: chosenLogName and cmdMakeFile_Click both take position 0
    // to mean all logs, and the first real log is at position 1.
    cboLogs->addItem(QStringLiteral("All Logs"), 0);
    cboLogs->setCurrentIndex(0);
}

frmSupportFile::~frmSupportFile() = default;

// Fills in just the hooks that are still unset, so an editor or save dialog installed earlier is
// kept.
void frmSupportFile::InstallDefaultDialogs()
{
    if (!PersonalDetails::HasEditor())
        frmPersonalDetails::Install();
    if (!SupportFileGenerator::HasSaveLocationHook()) {
        SupportFileGenerator::SetSaveLocationHook([](const QString& suggestedName) {
            const QChar nul(0);
            return ShellDialogs::SaveFileDialog(QApplication::activeWindow(), QStringLiteral("Save Support File"),
                                                QStringLiteral("Support Files (*.zip)") + nul + QStringLiteral("*.zip") + nul
                                                    + QStringLiteral("All Files") + nul + QStringLiteral("*.*") + nul,
                                                QDir::homePath(), suggestedName, QStringLiteral("zip"),
                                                2 /* ask before overwriting */);
        });
    }
}

// Product 0 brings up the choice of log; other values leave the list as it is.
void frmSupportFile::setProduct(qint32 product)
{
    m_product = product;
    if (product == 0)
        cboLogs->show();
}

// Stores a log under the caller's own index and adds it to the list with that index as item data.
// Positions in the list follow the order of the calls, so they need not equal the index.
void frmSupportFile::AddLog(const QString& sName, const QString& sPath, qint32 iIndex)
{
    // The upper limit bounds the padding below, which would otherwise grow the list as far as any
    // index asked.
    if (iIndex < 0 || iIndex > 100000)
        return;
    // Fills the gap with empty entries: index 3 on an empty list makes slots 0 to 3, and just slot
    // 3 gets a name and a folder.
    while (m_logs.size() <= iIndex)
        m_logs.append({QString(), QString()});
    m_logs[iIndex] = {sName, sPath};
    cboLogs->addItem(sName, iIndex);
}

// Takes one percentage as it is and ignores values outside 0 to 100. setValue differs by spreading
// the percentage over several logs.
void frmSupportFile::setBar(int value)
{
    if (value >= 0 && value <= 100)
        prgProgress->setValue(value);
}

// Turns the percentage of the current log into a share of the whole bar. With logs 1 to 3 each
// share is 33; log 2 at 50 percent gives (0.5 + 1) * 33 = 49.5, shown as 49.
void frmSupportFile::setValue(qint32 value)
{
    m_percent = value;
    const int span = m_last - m_first + 1;
    // The lower limit of 1 avoids a division by zero when there are no logs and the span is 0.
    const double share = std::nearbyint(100.0 / std::max(1, span));
    const double bar = (double(value) / 100 + (m_current - m_first)) * share;
    // Rounded shares can add up to more than 100: six logs get 17 each, so the end of the last one
    // gives 102 and the bar is left where it was.
    if (bar <= 100)
        prgProgress->setValue(int(bar));
    // Lets the bar repaint and a click on Stop arrive while the caller is still working.
    QCoreApplication::processEvents();
}

QString frmSupportFile::chosenLogName() const
{
    const int position = cboLogs->currentIndex();
    // Covers both the entry for all logs and an empty selection (-1).
    if (position <= 0)
        return QStringLiteral("ALLLOGS");
    const int index = cboLogs->itemData(position).toInt();
    return index < m_logs.size() ? m_logs.at(index).first : QString();
}

// Starts a new phase with the bar at 0 and Stop usable again. The panel comes into the layout, so
// the dialog is resized, and events are run to paint it before the work begins.
void frmSupportFile::ShowProgress(const QString& caption)
{
    lblStatus->setText(caption);
    lblStatus->show();
    prgProgress->setValue(0);
    prgProgress->show();
    cmdStop->show();
    cmdStop->setEnabled(true);
    pnlStatus->show();
    adjustSize();
    QCoreApplication::processEvents();
}

// Puts the panel back to its resting state, with Stop enabled again after a "Stopping..." had
// disabled it. Calling it twice does no harm, and cmdMakeFile_Click relies on that by calling it
// at the end whatever the events did.
void frmSupportFile::HideProgress()
{
    pnlStatus->hide();
    lblStatus->clear();
    lblStatus->hide();
    prgProgress->setValue(0);
    prgProgress->hide();
    cmdStop->hide();
    cmdStop->setEnabled(true);
    adjustSize();
}

void frmSupportFile::cmdStop_Click()
{
    // Disabled until the next ShowProgress or HideProgress, so one click is enough. The flag
    // itself interrupts nothing: the progress handlers read it and pass it on to the generator.
    cmdStop->setEnabled(false);
    m_stop = true;
    lblStatus->setText(QStringLiteral("Stopping..."));
}

void frmSupportFile::cmdEditPerson_Click()
{
    bool confirmed = false;
    // The answer is not needed here, as no work waits for the details.
    SupportFileGenerator1->personalDetails().Edit(true, kButtonFace, confirmed);
}

// Runs the whole job: check the input, set up the generator, collect each log's files, build the
// package, then offer to send or save it. The checks come first and return before any state is
// changed, so they have nothing to undo.
void frmSupportFile::cmdMakeFile_Click()
{
    // The event loop turns during a run, so a second call could arrive; the disabled button turns
    // it away.
    if (!cmdMakeFile->isEnabled())
        return;
    if (txtReason->toPlainText().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("You must give a reason for sending this Support File"), vbExclamation);
        return;
    }
    // The pickers show wall-clock time of the program's zone.
    const QDateTime start(dtpStartTime->date(), dtpStartTime->time(), platform::Clock::timeZone());
    const QDateTime end(dtpEndTime->date(), dtpEndTime->time(), platform::Clock::timeZone());
    // An end equal to the start is refused as well.
    if (!(end > start)) {
        MsgBox(QStringLiteral("You must select an End Date/Time that is later than the Start Date/Time"), vbExclamation);
        return;
    }
    if (txtSupportID->text().trimmed().isEmpty()) {
        const QString ask = QStringLiteral("You should enter a Support ID from Brindle Technical Support before you create "
                                           "this Support File.\nIf you do not have one, you should email ")
                            + ProgramVersion::SupportEmail()
                            + QStringLiteral(" and you will receive a code by automated reply.\n\nDo you want to continue?");
        // No is the default button, so a hasty Enter goes back to the dialog.
        if (MsgBox(ask, vbYesNo + vbQuestion + vbDefaultButton2) == vbNo)
            return;
    }
    // From here to the end there is no early return. The cursor, the busy flag and the two buttons
    // are restored at the bottom, and a return added in between would leave the window locked.
    m_busy = true;
    // Forgets a Stop from an earlier run, which would otherwise cancel this one at its first
    // progress.
    m_stop = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cmdMakeFile->setEnabled(false);
    cmdEditPerson->setEnabled(false);

    SupportFileGenerator& g = *SupportFileGenerator1;
    g.setLineSeparator(QStringLiteral("\r\n"));
    g.ClearFiles();
    g.ClearRegistryKeys();
    // Cleared first, so that a run without an ID does not carry the reference of the run before.
    g.setSupportReference(QString());
    // The typed part is put between the fixed pieces shown around the field: 1234 becomes
    // [BRN1234].
    if (!txtSupportID->text().trimmed().isEmpty())
        g.setSupportReference(QStringLiteral("[BRN") + txtSupportID->text() + QStringLiteral("]"));
    g.setTitle(ProgramVersion::SupportFileTitle());
    g.setReason(txtReason->toPlainText());
    g.AddRegistryKey(SupportFileGenerator::HKEY_LOCAL_MACHINE_HIVE, SettingsKeys::kCompanyKey);
    if (m_hasDirectory)
        g.AddFile(m_directoryFile);

    // For all logs the positions run from 1 to the last entry: three logs make four entries, so 1
    // to 3. With no logs added the range is 1 to 0 and the loops below do nothing.
    if (cboLogs->currentIndex() <= 0) {
        m_first = 1;
        m_last = cboLogs->count() - 1;
    } else {
        m_first = m_last = cboLogs->currentIndex();
    }
    ShowProgress(QStringLiteral("Searching..."));
    // The logs' settings name their files: read off the loop (a log's folder may be on a share that
    // does not answer), the loop turning meanwhile; a log whose settings did not come in time is
    // listed by the default names.
    QStringList folders;
    // The settings are held by shared pointers because the reader below may outlive the wait for
    // it.
    std::vector<std::shared_ptr<CLog>> settings;
    // The two lists are filled in step, so entry i of each belongs to position m_first + i. An
    // index without a stored log gets an empty folder.
    for (m_current = m_first; m_current <= m_last; ++m_current) {
        const int index = cboLogs->itemData(m_current).toInt();
        folders << (index < m_logs.size() ? m_logs.at(index).second : QString());
        settings.push_back(std::make_shared<CLog>());
    }
    const QString what = QStringLiteral("Reading the logs' settings");
    // Captures copies of the list and of the pointers. If the wait ends early, the reading may go
    // on after this method has moved on, and it still owns what it works on.
    const auto readAll = [folders, settings] {
        for (size_t i = 0; i < settings.size(); ++i)
            settings[i]->LoadLog(folders.at(qsizetype(i)), -1);
    };
    const LoopWait::End read = LoopWait::For(OffLoop::Look(what, readAll), what, kSettingsBound);
    // A reading that did not finish is logged and the run continues.
    if (read != LoopWait::End::Done)
        WriteDebugLog(LoopWait::NotDoneText(read, what, kSettingsBound), dlProcedure);
    // Uses the member as the counter on purpose: setValue reads m_current to work out which part
    // of the bar belongs to this log.
    for (m_current = m_first; m_current <= m_last; ++m_current) {
        const size_t i = size_t(m_current - m_first);
        // After an unfinished reading the shared objects may still be being written, so a fresh
        // CLog is used for every log, even for those already read.
        const std::shared_ptr<CLog> named = read == LoopWait::End::Done ? settings[i] : std::make_shared<CLog>();
        const QString list = Server::GetLogSupportFiles(*named, folders.at(qsizetype(i)), start, end,
                                                        !chkDataOnly->isChecked(), this);
        // The files come back as one text separated by NUL characters; empty pieces, such as one
        // after a closing NUL, are skipped.
        for (const QString& piece : list.split(QChar(0), Qt::SkipEmptyParts))
            g.AddFile(piece);
    }

    qint32 r = g.CreateSupportFile(true);
    // The build is tried again after each confirmed edit for as long as details are missing.
    while (r == SupportFileGenerator::DetailsNeeded) {
        bool confirmed = false;
        g.personalDetails().Edit(true, kButtonFace, confirmed);
        // Leaves r at DetailsNeeded, so the test for Built below fails and nothing is offered for
        // upload.
        if (!confirmed)
            break;
        r = g.CreateSupportFile(true);
    }
    // The wait cursor goes before the questions of OfferUpload, which the user has to answer.
    QApplication::restoreOverrideCursor();
    if (r == SupportFileGenerator::Built)
        OfferUpload();

    // Comes after OfferUpload, which still has to send or save the package.
    g.Cleanup();
    HideProgress();
    // Stays set through the sending and saving too, so the window cannot be closed until they are
    // over.
    m_busy = false;
    cmdMakeFile->setEnabled(true);
    cmdEditPerson->setEnabled(true);
}

// Sends the package or has it saved. Each way out other than a successful sending goes through
// SaveSupportFile, so the user gets the chance to keep what was built.
void frmSupportFile::OfferUpload()
{
    SupportFileGenerator& g = *SupportFileGenerator1;
    if (MsgBox(QStringLiteral("Do you want to automatically upload this Support File to Brindle?\n\n"
                              "Note that you must be connected to the internet before clicking OK"),
               vbYesNo + vbQuestion)
        == vbNo) {
        g.SaveSupportFile();
        return;
    }
    const QString closing = QStringLiteral("\n\nFor more information, please contact Brindle Technical Support\n\n"
                                           "You will now be able to save the file to your local system");
    // Goes round again in one case: the personal details were to blame and the user confirmed a
    // changed set. Each other result returns.
    for (;;) {
        // Asked for again on every attempt, so a repeated sending does not reuse the earlier
        // reference.
        const QString reference = g.SendReference();
        const qint32 r = g.SendSupportFile(reference, chosenLogName());
        if (r == SupportFileGenerator::Sent)
            return;
        if (r == SupportFileGenerator::UserStopped) {
            // The operator kept a large package from going out: it is still theirs to keep.
            g.SaveSupportFile();
            return;
        }
        // Both results concern the sender's address, 9 for an invalid one and 13 for a blocked
        // one, so the details editor is opened for another try.
        if (r == 9 || r == 13) {
            MsgBox(r == 9 ? QStringLiteral("You must enter a valid email address to send the support file to Brindle")
                          : QStringLiteral("You can not upload a support file because your email address has been blocked.")
                                + closing,
                   vbExclamation);
            bool confirmed = false;
            g.personalDetails().Edit(true, kButtonFace, confirmed);
            if (confirmed)
                continue;
            // The edit was cancelled, so another attempt would meet the same address; saving is
            // what remains.
            g.SaveSupportFile();
            return;
        }
        // Result 1 gets the message about the connection, and any result not handled above gets
        // the general one. Neither is tried again.
        if (r == 1)
            MsgBox(QStringLiteral("You can not upload a support file because a connection to the Internet could not be found.")
                       + closing,
                   vbExclamation);
        else
            MsgBox(QStringLiteral("You can not upload a support file because the information could not be read to "
                                  "determine where to upload the Support File to.")
                       + closing,
                   vbExclamation);
        g.SaveSupportFile();
        return;
    }
}

// Closing during a run would take away the dialog while cmdMakeFile_Click is still at work in it,
// so the event is ignored and the user is told why.
void frmSupportFile::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        MsgBox(QStringLiteral("You cannot close this window while a support file is being generated/uploaded"), vbExclamation);
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Calls that reach the dialog without a close event, such as Escape, end here, so the busy test is
// needed here as well. It refuses without a message.
void frmSupportFile::reject()
{
    // Escape closes the dialog, but never while a run is under way.
    if (m_busy)
        return;
    QDialog::reject();
}

void frmSupportFile::keyPressEvent(QKeyEvent* event)
{
    // The key is marked as handled, so it does not travel on to a parent while a run is under way.
    if (event->key() == Qt::Key_Escape && m_busy) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Watches the two fields the constructor registered. Returning true drops an event; everything
// else goes on to the base class.
bool frmSupportFile::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtReason) {
        // While the reason has the focus, Enter starts a new line.
        if (event->type() == QEvent::FocusIn)
            cmdMakeFile->setDefault(false);
        else if (event->type() == QEvent::FocusOut)
            cmdMakeFile->setDefault(true);
    } else if (watched == txtSupportID) {
        if (event->type() == QEvent::FocusIn) {
            // Queued because a mouse click gives the focus first and then places the cursor, which
            // would undo a selection made right away.
            QMetaObject::invokeMethod(txtSupportID, &QLineEdit::selectAll, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // Tests single printable characters, codes 32 to 126. Backspace (8), Delete (127) and
            // the arrow keys, which carry no text, pass through, so the field can still be edited.
            if (text.size() == 1 && text.at(0).unicode() >= 32 && text.at(0).unicode() < 127
                && GeneralUtilities::FilterNumericKey(text.at(0).unicode(), 1) == 0)
                return true;   // the filter swallowed the key
        }
    }
    return QDialog::eventFilter(watched, event);
}
