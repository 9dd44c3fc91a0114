// The "Serial Sources" tab of the log settings dialog.
#include "capture/logsettings/windows/logsettingsserialtab.h"

#include "capture/engine/clogrecorder.h"
#include "shared/logmodel/clog.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Keeps a grid of serial sources, one per row, in which the cells themselves hold the state: a
// mark, the name and the tags. The constructor builds the rows from the host's source names, then
// Load fills them and Collect reads them by position. A click on the mark flips it through
// SetSerialRow, while a click on the tags only emits EditTagsRequested; SetTags takes new text.
// SetSerialRow counts rows from 1, the other methods from 0.
const QColor kUsedColour(0x00, 0xFF, 0x00);
const QColor kUnusedColour(0xFF, 0xFF, 0xFF);
const QString kCheckMark = QStringLiteral("\u2713");

}  // namespace

LogSettingsSerialTab::LogSettingsSerialTab(LogSettingsWork& work, QWidget* parent) : LogSettingsTab(work, parent)
{
    setObjectName(QStringLiteral("tabSerialSources"));
    auto* v = new QVBoxLayout(this);
    auto* frame = new QGroupBox(QStringLiteral("Select the Serial Sources that you want this Logger to use:"), this);
    frame->setObjectName(QStringLiteral("fraSerialSources"));
    auto* fl = new QVBoxLayout(frame);
    grdSerial = new QTableWidget(0, 3, frame);
    grdSerial->setObjectName(QStringLiteral("grdSerial"));
    grdSerial->setHorizontalHeaderLabels({kCheckMark, QStringLiteral("Source Name"), QStringLiteral("Service ID Tags to log")});
    grdSerial->verticalHeader()->hide();
    // Typing into cells is off because the mark's text is state: Collect takes any text there as a
    // tick.
    grdSerial->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSerial->setSelectionMode(QAbstractItemView::SingleSelection);
    grdSerial->horizontalHeader()->setStretchLastSection(true);
    grdSerial->setColumnWidth(0, 24);
    grdSerial->setColumnWidth(1, 160);
    fl->addWidget(grdSerial);
    v->addWidget(frame);
    fillGrid();
    connect(grdSerial, &QTableWidget::cellClicked, this, &LogSettingsSerialTab::cellClicked);
}

void LogSettingsSerialTab::fillGrid()
{
    const QStringList sources = Work().host.SerialSourceNames();
    grdSerial->setRowCount(int(sources.size()));
    for (int r = 0; r < sources.size(); ++r) {
        // Each cell needs an item, since QTableWidget::item returns null for a cell without one
        // and the other methods use the result unchecked.
        auto* mark = new QTableWidgetItem;
        mark->setTextAlignment(Qt::AlignCenter);
        mark->setBackground(kUnusedColour);
        grdSerial->setItem(r, 0, mark);
        grdSerial->setItem(r, 1, new QTableWidgetItem(sources[r]));
        grdSerial->setItem(r, 2, new QTableWidgetItem);
    }
}

void LogSettingsSerialTab::Load(const LogSettingsValues& v)
{
    CLogRecorder* recorder = Work().Recorder();
    // Only as many rows as the log's SerialCount are loaded, and none without a recorder or log.
    // With 4 sources, 4 values and a count of 2, rows 0 and 1 are filled and the others stay as
    // they are.
    const int logged = recorder && recorder->Log() ? recorder->Log()->SerialCount() : 0;
    for (int r = 0; r < grdSerial->rowCount() && r < int(v.serialRows.size()); ++r) {
        if (r < logged) {
            SetSerialRow(v.serialRows[size_t(r)].logged, r + 1);
            grdSerial->item(r, 2)->setText(v.serialRows[size_t(r)].tags);
        }
    }
}

void LogSettingsSerialTab::Collect(LogSettingsValues& v) const
{
    v.serialRows.clear();
    for (int r = 0; r < grdSerial->rowCount(); ++r)
        v.serialRows.push_back(
            {!grdSerial->item(r, 0)->text().isEmpty(), grdSerial->item(r, 1)->text(), grdSerial->item(r, 2)->text()});
}

// A row outside 1 to rowCount means the current row, not just -1. With 3 rows, 3 marks index 2,
// while 0 or 4 falls back to the current row; if there is none, nothing changes.
void LogSettingsSerialTab::SetSerialRow(bool used, int row)
{
    int r = grdSerial->currentRow();
    if (row > 0 && row <= grdSerial->rowCount())
        r = row - 1;
    if (r < 0 || r >= grdSerial->rowCount())
        return;
    QTableWidgetItem* mark = grdSerial->item(r, 0);
    mark->setText(used ? kCheckMark : QString());
    mark->setBackground(used ? kUsedColour : kUnusedColour);
}

void LogSettingsSerialTab::SetTags(int row, const QString& tags)
{
    if (row >= 0 && row < grdSerial->rowCount())
        grdSerial->item(row, 2)->setText(tags);
}

void LogSettingsSerialTab::cellClicked(int row, int column)
{
    if (row < 0)
        return;
    // An empty mark means unused, so passing isEmpty() as the new state flips it. Clicks on the
    // source name do nothing here.
    if (column == 0)
        SetSerialRow(grdSerial->item(row, 0)->text().isEmpty(), row + 1);
    else if (column == 2)
        emit EditTagsRequested(row);
}
