// The "Audio Formats" tab of the log settings dialog.
#include "capture/logsettings/windows/logsettingsformatstab.h"
#include "shared/audiofiles/audioformattable.h"

#include "capture/logsettings/windows/uformateditor.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clogperiods.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Edits the audio formats of a log's outputs: a list picks the output, and three editors show its
// periods 0 to 2, editor k standing for period k throughout. Selecting a row runs
// ShowSelectedOutput; a change in an editor runs formatEditorChanged, which writes straight into
// the shared Work().periods, adjusts the later periods and then emits FormatsChanged. List rows
// and Work().periods share their index, so both must keep the same order. A null format counts as
// no audio, just like one of type aftNoAudio.
bool isNoAudio(const std::shared_ptr<IAudioFormat>& f)
{
    return !f || f->FormatType() == aftNoAudio;
}

}  // namespace

LogSettingsFormatsTab::LogSettingsFormatsTab(LogSettingsWork& work, QWidget* parent) : LogSettingsTab(work, parent)
{
    setObjectName(QStringLiteral("tabAudioFormats"));
    auto* h = new QHBoxLayout(this);
    lstOutputFormats = new QListWidget(this);
    lstOutputFormats->setObjectName(QStringLiteral("lstOutputFormats"));
    lstOutputFormats->setContextMenuPolicy(Qt::CustomContextMenu);
    h->addWidget(lstOutputFormats, 1);
    auto* editors = new QVBoxLayout;
    const char* titles[3] = {"Production Audio", "Standard Audio", "Archive Audio"};
    for (int k = 0; k < 3; ++k) {
        auto* e = new uFormatEditor(this);
        e->setObjectName(QStringLiteral("FormatEditor%1").arg(k));
        // Placed with its stored settings at their defaults: the chooser offers MP3 and WMA, and
        // the delete button works.
        e->ReadProperties({});
        e->setPeriodDescription(QLatin1String(titles[k]));
        // Only the first editor gets a reason, as it is the only one the recording lock touches.
        e->setLockReason(k == 0 ? QStringLiteral("Locked because Logger running") : QString());
        m_formatEditor[size_t(k)] = e;
        editors->addWidget(e);
        connect(e, &uFormatEditor::FormatChanged, this, [this, k] { formatEditorChanged(k); });
        // The slot answers through the reference. Periods 1 and 2 offer "Delete Audio" while
        // period 0 has audio to delete; otherwise the editor's own wording stays.
        connect(e, &uFormatEditor::GetNoAudioText, this, [this, k](QString& text) {
            if (k > 0 && !isNoAudio(m_formatEditor[0]->Format()))
                text = QStringLiteral("Delete Audio");
        });
    }
    h->addLayout(editors, 2);

    mnuPopupFormatList = new QMenu(this);
    mnuPopupFormatList->setObjectName(QStringLiteral("mnuPopupFormatList"));
    QAction* rename = mnuPopupFormatList->addAction(QStringLiteral("Edit Format Name"));
    rename->setObjectName(QStringLiteral("mnuPopupFormatEditName"));
    connect(rename, &QAction::triggered, this, &LogSettingsFormatsTab::EditNameRequested);
    connect(lstOutputFormats, &QListWidget::currentRowChanged, this, [this] { ShowSelectedOutput(); });
    connect(lstOutputFormats, &QListWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // A right click first selects the item under it, so the rename applies to that output. On
        // empty space the current row stays.
        if (auto* item = lstOutputFormats->itemAt(p))
            lstOutputFormats->setCurrentItem(item);
        mnuPopupFormatList->popup(lstOutputFormats->viewport()->mapToGlobal(p));
    });
}

void LogSettingsFormatsTab::Load(const LogSettingsValues&)
{
    if (Work().Running())
        Lock(true);
    // Clearing the list can report row -1, which ShowSelectedOutput ignores.
    lstOutputFormats->clear();
    for (const auto& output : Work().periods)
        lstOutputFormats->addItem(output->FormatName());
    // Selecting the first row fills the editors through currentRowChanged. With no outputs the row
    // stays -1.
    lstOutputFormats->setCurrentRow(0);
}

void LogSettingsFormatsTab::Collect(LogSettingsValues&) const
{
    // The outputs are edited in their working copies, which Apply takes as they stand.
}

void LogSettingsFormatsTab::Lock(bool locked)
{
    m_formatEditor[0]->setLocked(locked);
}

void LogSettingsFormatsTab::ShowSelectedOutput()
{
    const int row = lstOutputFormats->currentRow();
    if (row < 0 || row >= int(Work().periods.size()))
        return;
    for (int p = 0; p < 3; ++p)
        m_formatEditor[size_t(p)]->setFormat(Work().periods[size_t(row)]->Period(p));
}

// The row is checked against both the outputs and the list, since each is indexed with it.
void LogSettingsFormatsTab::RenameOutput(int row, const QString& name)
{
    if (row < 0 || row >= int(Work().periods.size()) || row >= lstOutputFormats->count())
        return;
    lstOutputFormats->item(row)->setText(name);
    Work().periods[size_t(row)]->setFormatName(name);
}

void LogSettingsFormatsTab::formatEditorChanged(int k)
{
    const int row = lstOutputFormats->currentRow();
    if (row < 0 || row >= int(Work().periods.size()))
        return;
    const auto& output = Work().periods[size_t(row)];
    const bool none = isNoAudio(m_formatEditor[size_t(k)]->Format());
    // Only later periods are affected: removing the audio of period 1 empties and locks period 2
    // but leaves period 0 alone. Choosing audio again unlocks the later editors without giving
    // them back their former formats.
    for (int p = k + 1; p <= 2; ++p) {
        if (none) {
            // Keeps setFormat from calling this method again for editor p. As its signal is held
            // back, the output's period has to be set here as well.
            const QSignalBlocker block(m_formatEditor[size_t(p)]);
            m_formatEditor[size_t(p)]->setFormat(AVAudio::ChooseAudioClass(aftNoAudio));
            output->setPeriod(p, AVAudio::ChooseAudioClass(aftNoAudio));
            m_formatEditor[size_t(p)]->setLocked(true);
        } else {
            m_formatEditor[size_t(p)]->setLocked(false);
        }
    }
    if (m_formatEditor[size_t(k)]->Format())
        output->setPeriod(k, m_formatEditor[size_t(k)]->Format());
    // The other editors' no-audio wording depends on the format of period 0, so they are redrawn
    // after a change.
    for (int p = 0; p < 3; ++p)
        if (p != k)
            m_formatEditor[size_t(p)]->RefreshDisplay();
    // Comes last, so that listeners working out sizes read the updated periods.
    emit FormatsChanged();
}
