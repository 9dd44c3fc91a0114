// The output format page of a log's page set.
#include "capture/wizard/windows/fraformat.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/logsettings/windows/uformateditor.h"
#include "capture/wizard/core/wizardformats.h"
#include "capture/wizard/windows/fralogperiods.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {
// Edits one output of the current log at a time: its name and one format per storage period. The
// run's m_iCurrentOutput selects the output; LoadPage sets it and fills the editors, and SavePage
// checks the entries, stores them and steps the index down when going back. In between,
// FormatEditor_Change passes each edit to the output, forces periods after a "No Audio" period to
// "No Audio" and refreshes the log periods page. m_bLoadingFormats and m_forcing hold back the
// write to the output while the code, not the user, sets a format.
const char* const kPeriodDescriptions[WizardPeriods::kPeriodCount] = {
    "Production Audio Format", "Standard Audio Format", "Archive Audio Format"};
}

FraFormat::FraFormat(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::Format, parent)
{
    setObjectName(QStringLiteral("fraFormat"));
    auto* grid = new QGridLayout(this);
    m_lblFormatName = new QLabel(QStringLiteral("Output Name"), this);
    m_lblFormatName->setObjectName(QStringLiteral("lblFormatName"));
    m_txtFormatName = new QLineEdit(this);
    m_txtFormatName->setObjectName(QStringLiteral("txtFormatName"));
    m_txtFormatName->installEventFilter(this);
    m_lblFormatName->setBuddy(m_txtFormatName);
    grid->addWidget(m_lblFormatName, 0, 0);
    grid->addWidget(m_txtFormatName, 0, 1);

    for (int p = 0; p < WizardPeriods::kPeriodCount; ++p) {
        auto* editor = new uFormatEditor(this);
        editor->setObjectName(QStringLiteral("FormatEditor%1").arg(p));
        connect(editor, &uFormatEditor::FormatChanged, this, [this, p] { FormatEditor_Change(p); });
        // The editor receives its text through the reference argument. Whichever editor asks, the
        // answer depends on the production format, read at the time of asking rather than when
        // connected.
        connect(editor, &uFormatEditor::GetNoAudioText, this, [this](QString& text) {
            text = WizardFormats::NoAudioText(m_formatEditor[0]->Format().get());
        });
        // The name is in row 0, so Production lands in row 1 and Archive in row 3, just above the
        // check box in row 4.
        grid->addWidget(editor, 1 + p, 0, 1, 2);
        m_formatEditor[size_t(p)] = editor;
    }

    m_chkMoreFormats = new QCheckBox(QStringLiteral("Setup additional Outputs"), this);
    m_chkMoreFormats->setObjectName(QStringLiteral("chkMoreFormats"));
    grid->addWidget(m_chkMoreFormats, 4, 0, 1, 2);
    m_lblFormatDescription = new QLabel(this);
    m_lblFormatDescription->setObjectName(QStringLiteral("lblFormatDescription"));
    m_lblFormatDescription->setTextFormat(Qt::PlainText);
    m_lblFormatDescription->setWordWrap(true);
    // Written before the frame measures the page (every output's text is as long), so the page area
    // has room for it and the format editors keep their whole height.
    m_lblFormatDescription->setText(WizardFormats::DescriptionText(0));
    grid->addWidget(m_lblFormatDescription, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(6, 1);
}

void FraFormat::FormLoad()
{
    for (int p = 0; p < WizardPeriods::kPeriodCount; ++p) {
        uFormatEditor* editor = m_formatEditor[size_t(p)];
        editor->setPeriodDescription(QString::fromLatin1(kPeriodDescriptions[p]));
        editor->setAllowMP3(true);
        editor->setAllowWMA(true);
        editor->setAllowDelete(true);
        // Production is locked only while its log records; the later periods only behind a
        // "No Audio" period, which needs no reason.
        editor->setLockReason(p == 0 ? QStringLiteral("Locked because Logger running") : QString());
    }
}

bool FraFormat::eventFilter(QObject* watched, QEvent* event)
{
    // Selecting is put off until the event loop runs again; a mouse press that gave the focus
    // would otherwise place the cursor afterwards and undo the selection.
    if (watched == m_txtFormatName && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, m_txtFormatName, &QLineEdit::selectAll);
    return WizardPage::eventFilter(watched, event);
}

std::shared_ptr<ClogPeriods> FraFormat::currentOutput()
{
    WizardLogEntry* e = Run().currentEntry();
    const int output = Run().m_iCurrentOutput;
    // The output index counts from 0. Callers get null for a missing log or an index outside its
    // outputs, and must test for it.
    if (!e || !e->Log || output < 0 || output >= e->Log->OutputFormatCount())
        return nullptr;
    return e->Log->AudioFormat(output);
}

void FraFormat::LoadPage(qint32 direction)
{
    WizardLogEntry* e = Run().currentEntry();
    if (!e || !e->Log)
        return;
    int& output = Run().m_iCurrentOutput;
    // output is a reference to the run's field, so this choice and the clamp to 0 below also
    // decide what currentOutput returns.
    output = WizardFormats::OutputToShow(output, direction == Forward);
    if (output < 0)
        output = 0;
    // Filling an editor can raise FormatChanged. While this flag is set, FormatEditor_Change still
    // locks and forces the later editors but does not write half-loaded formats into the output.
    m_bLoadingFormats = true;
    // Makes room for a newly added output: with one output and index 1, 1 >= 1 holds and the count
    // becomes 2. Without this currentOutput would return null and the editors would keep the
    // previous output's formats.
    if (output >= e->Log->OutputFormatCount())
        e->Log->setOutputFormatCount(output + 1);
    if (const std::shared_ptr<ClogPeriods> periods = currentOutput()) {
        m_txtFormatName->setText(periods->FormatName());
        for (int p = 0; p < WizardPeriods::kPeriodCount; ++p) {
            // A period without a format object shows "No Audio", not the format the editor held before.
            std::shared_ptr<IAudioFormat> format = periods->Period(p);
            m_formatEditor[size_t(p)]->setFormat(format ? format : std::make_shared<CAudioNull>());
        }
    }
    m_bLoadingFormats = false;

    m_lblFormatDescription->setText(WizardFormats::DescriptionText(output));
    const std::shared_ptr<CPage> current = Host().Frame()->CurrentPage();
    // A format page directly after this one means that a further output is already planned, which
    // goes into the state of the check box.
    const std::shared_ptr<CPage> next = current ? current->NextPage() : nullptr;
    const auto box = WizardFormats::MoreOutputsState(output, next && next->PageID() == WizardPageId::Format);
    m_chkMoreFormats->setChecked(box.ticked);
    m_chkMoreFormats->setEnabled(box.enabled);

    // A recording log keeps its production format.
    m_formatEditor[0]->setLocked(e->Stream && e->Stream->Running);
}

void FraFormat::FormatEditor_Change(int index)
{
    // Read before the loop, which changes the counter itself. It is above 0 when this call comes
    // from a setFormat further up the stack.
    const bool forced = m_forcing > 0;
    for (int i = index + 1; i < WizardPeriods::kPeriodCount; ++i) {
        uFormatEditor* editor = m_formatEditor[size_t(i)];
        // Each period is judged by the one before it, so "No Audio" spreads down the chain: set on
        // Production, it forces Standard, and Standard then forces Archive. Giving Production a
        // format again only unlocks Standard; that still holds "No Audio", so Archive stays locked
        // until Standard gets a format too.
        if (WizardFormats::IsNoAudio(m_formatEditor[size_t(i - 1)]->Format().get())) {
            // A period after one that keeps nothing has nothing to re-encode.
            ++m_forcing;
            editor->setFormat(std::make_shared<CAudioNull>());
            --m_forcing;
            editor->setLocked(true);
        } else {
            editor->setLocked(false);
        }
    }
    if (m_bLoadingFormats) {
        // The cast yields null if the log periods page does not exist, and the total is then
        // skipped.
        if (auto* periods = qobject_cast<FraLogPeriods*>(Host().Page(WizardPageId::LogPeriods)))
            periods->UpdateTotalLength();
        return;
    }
    if (!forced) {
        if (const std::shared_ptr<ClogPeriods> output = currentOutput())
            output->setPeriod(index, m_formatEditor[size_t(index)]->Format());
    }
    updatePeriodsPage(index);
}

void FraFormat::updatePeriodsPage(int changedIndex)
{
    auto* periods = qobject_cast<FraLogPeriods*>(Host().Page(WizardPageId::LogPeriods));
    for (int p = 0; p < WizardPeriods::kPeriodCount; ++p) {
        // The changed editor already shows its new state; the others are redrawn because their
        // text can depend on it, as the "No Audio" text does on Production.
        if (p != changedIndex)
            m_formatEditor[size_t(p)]->RefreshDisplay();
        if (periods)
            periods->RefreshPeriodLength(p);
    }
    if (periods)
        periods->UpdateTotalLength();
}

void FraFormat::SavePage(qint32 direction, bool& cancel)
{
    WizardLogEntry* e = Run().currentEntry();
    if (!e || !e->Log)
        return;
    const bool forward = direction == Forward;
    // Checked before anything is written, so a refusal leaves the run as it was and the user on
    // this page.
    if (const auto refusal = WizardFormats::LeaveCheck(forward, Run().m_iCurrentOutput,
                                                       m_formatEditor[0]->Format().get(), m_txtFormatName->text())) {
        MsgBox(refusal->text, refusal->icon);
        cancel = true;
        return;
    }
    if (const std::shared_ptr<CPage> current = Host().Frame()->CurrentPage())
        WizardFormats::ApplyMoreOutputs(current, m_chkMoreFormats->isChecked(), *e);
    // Stores all periods, including those forced to "No Audio", which FormatEditor_Change did not
    // pass on.
    if (const std::shared_ptr<ClogPeriods> output = currentOutput()) {
        output->setFormatName(m_txtFormatName->text());
        for (int p = 0; p < WizardPeriods::kPeriodCount; ++p)
            output->setPeriod(p, m_formatEditor[size_t(p)]->Format());
    }
    // Must come last, because currentOutput above still needs the index of the output being left.
    // Going back from output 0 leaves -1, which LoadPage does not let stand.
    if (!forward)
        --Run().m_iCurrentOutput;
}
