// Page 4 of the setup wizard: logic line names and colours of one unit.
#include "capture/wizard/windows/frahardwarelines.h"
#include "capture/wizard/windows/logpagesize.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "platform/errors/guard.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "shared/general/bdgeneral.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Lets the user edit the names and colours of a unit's input lines in two grids that share one
// line edit, laid over the cell being edited. ShowUnitLines copies the lines from the run into the
// cells, the event filter turns keys, clicks and focus changes into cell edits, and SavePage
// copies the cells back, so edits reach the run only when the page is left. m_iEditLine names the
// line the editor belongs to, or -1 for none, and ties EditGridCell, editorLostFocus and
// cancelEdit together. Lines count from 1 across both grids, while grid rows count from 0.
constexpr int kLineColumnTwips = 450;
constexpr int kColourColumnTwips = 735;
constexpr int kTwipsPerPixel = 15;
// The colour number is kept in the cell under this role, so colourCell returns exactly what was
// set instead of converting the background back.
constexpr int kColourRole = Qt::UserRole + 1;

// A new table has no items, and setRowCount adds rows without them, so the item is made on first
// use. The grid owns it from setItem on.
QTableWidgetItem* cell(QTableWidget* grid, int row, int column)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

}  // namespace

// The default random source can be replaced through setRandomSource, which has an effect only if
// it is called before FormLoad draws the colours.
FraHardwareLines::FraHardwareLines(WizardPageHost& host, QWidget* parent)
    : WizardPage(host, WizardPageId::HardwareLines, parent),
      m_random([] { return QRandomGenerator::global()->generateDouble(); })
{
    setObjectName(QStringLiteral("fraHardwareLines"));
    auto* layout = new QVBoxLayout(this);
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    layout->addWidget(Label7);
    auto* text = new QLabel(QStringLiteral("Enter the description for your logic signals, and choose a colour to use when "
                                           "representing them on the Arvo Client."),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* grids = new QHBoxLayout;
    for (int g = 0; g < 2; ++g) {
        auto* grid = new QTableWidget(WizardHardware::kGridRows, 3, this);
        grid->setObjectName(QStringLiteral("grdHWLines%1").arg(g));
        grid->verticalHeader()->hide();
        // Eight lines and the header fit without scrolling.
        grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The grid's own cell editor stays off because all typing goes through txtInput.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setSelectionBehavior(QAbstractItemView::SelectItems);
        grid->setTabKeyNavigation(false);
        grid->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
        grdHWLines[size_t(g)] = grid;
        grids->addWidget(grid);
    }
    layout->addLayout(grids, 1);
    // The frame's page area grows to its largest page: 7200 x 4500 twips for this one.
    resize(LogPageSize::pixels(this->font()));

    // The in-place editor lies over the grids while a description is edited.
    txtInput = new QLineEdit(this);
    txtInput->setObjectName(QStringLiteral("txtInput"));
    // The limit also cuts text put in by setText, so a longer stored description is shortened once
    // it is opened here and the edit is kept.
    txtInput->setMaxLength(kMaxDescription);
    txtInput->hide();
    txtInput->installEventFilter(this);
}

void FraHardwareLines::FormLoad()
{
    WizardHardware::FillHWLineColours(Run().m_HardwareCards, m_random);
    // These rows count from 1, unlike the grid's own, so both grids start on their first row.
    m_lLastRow = {1, 1};
}

void FraHardwareLines::ShowUnitLines(int unit)
{
    m_unit = unit;
    // A number outside 1 to 3 shows the nearest unit, for example unit 1 for the initial 0. m_unit
    // keeps the number as passed.
    const HardwareUnit& u = Run().m_HardwareCards[size_t(qBound(1, unit, 3) - 1)];
    const auto rows = WizardHardware::GridRowsFor(u.CardType, {grdHWLines[0]->rowCount(), grdHWLines[1]->rowCount()});
    for (int g = 0; g < 2; ++g) {
        QTableWidget* grid = grdHWLines[size_t(g)];
        grid->setHorizontalHeaderLabels({QStringLiteral("Line"), QStringLiteral("Description"), QStringLiteral("Colour")});
        grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The narrow columns as designed, or as wide as their captions and cells at a larger font.
        QHeaderView* header = grid->horizontalHeader();
        header->setSectionResizeMode(ColLine, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(ColDescription, QHeaderView::Stretch);
        header->setSectionResizeMode(ColColour, QHeaderView::ResizeToContents);
        header->setMinimumSectionSize(qMin(kLineColumnTwips, kColourColumnTwips) / kTwipsPerPixel);
        // Shrinking a grid discards the items of the dropped rows. Rows added later start empty
        // and are filled through cell below.
        grid->setRowCount(g == 0 ? rows.first : rows.second);
    }
    const bool second = WizardHardware::ShowsSecondGrid(u.CardType);
    for (int g = 0; g < (second ? 2 : 1); ++g) {
        QTableWidget* grid = grdHWLines[size_t(g)];
        for (int r = 1; r <= grid->rowCount(); ++r) {
            const int line = r + 8 * g;
            QTableWidgetItem* number = cell(grid, r - 1, ColLine);
            number->setText(QString::number(line));
            // The fixed column: never current, drawn like a header.
            number->setFlags(Qt::NoItemFlags);
            number->setBackground(grid->palette().color(QPalette::Button));
            number->setForeground(grid->palette().color(QPalette::Active, QPalette::ButtonText));
            QTableWidgetItem* description = cell(grid, r - 1, ColDescription);
            description->setText(u.Lines[size_t(line)].Description);
            description->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            setColourCell(g, r - 1, u.Lines[size_t(line)].Colour);
        }
    }
    grdHWLines[1]->setVisible(second);
}

void FraHardwareLines::setColourCell(int g, int row, qint32 colour)
{
    QTableWidgetItem* item = cell(grdHWLines[size_t(g)], row, ColColour);
    item->setData(kColourRole, colour);
    item->setBackground(SystemColours::toColour(quint32(colour)));
}

// A cell that was never filled gives 0.
qint32 FraHardwareLines::colourCell(int g, int row) const
{
    const QTableWidgetItem* item = grdHWLines[size_t(g)]->item(row, ColColour);
    return item ? item->data(kColourRole).toInt() : 0;
}

void FraHardwareLines::LoadPage(qint32)
{
    // The unit number travels as user data of the frame's current page. Without a current page,
    // the unit last passed to ShowUnitLines is used; SavePage must choose in the same way, or it
    // would write to another unit than the one shown.
    const auto current = Host().Frame() ? Host().Frame()->CurrentPage() : nullptr;
    const int unit = current ? current->UserData().value().toInt() : m_unit;
    Label7->setText(QStringLiteral("Hardware Interface Card ") + QString::number(unit));
    ShowUnitLines(unit);
    Host().SetFocusLater(grdHWLines[0]);
    grdHWLines[0]->setCurrentCell(0, ColDescription);
}

void FraHardwareLines::SavePage(qint32, bool&)
{
    if (txtInput->isVisible())
        editorLostFocus();   // an edit still open is kept, as leaving its box would
    const auto current = Host().Frame() ? Host().Frame()->CurrentPage() : nullptr;
    const int unit = current ? current->UserData().value().toInt() : m_unit;
    // Unlike ShowUnitLines, which clamps the number, saving gives up on one out of range, so no
    // unit is overwritten by mistake.
    if (unit < 1 || unit > 3)
        return;
    HardwareUnit& u = Run().m_HardwareCards[size_t(unit - 1)];
    const int lines = WizardHardware::SavedLineCount(u);
    for (int j = 1; j <= lines; ++j) {
        const int g = (j - 1) / WizardHardware::kGridRows;
        const int row = (j - 1) % WizardHardware::kGridRows;
        const QTableWidgetItem* description = grdHWLines[size_t(g)]->item(row, ColDescription);
        // A line without a cell keeps the description and colour stored in the run.
        if (!description || row >= grdHWLines[size_t(g)]->rowCount())
            continue;
        u.Lines[size_t(j)].Description = description->text();
        u.Lines[size_t(j)].Colour = colourCell(g, row);
    }
}

// Must be switched off while the editor is open and on again however the edit ends; both
// editorLostFocus and cancelEdit do the latter.
void FraHardwareLines::setFrameRoles(bool on)
{
    if (WizardManager* frame = Host().Frame()) {
        frame->setDefault(on);
        frame->setCancel(on);
    }
}

void FraHardwareLines::EditGridCell(int g)
{
    QTableWidget* grid = grdHWLines[size_t(g)];
    const int row = grid->currentRow();
    // The current row is -1 while the grid has no current cell.
    if (row < 0)
        return;
    switch (grid->currentColumn()) {
    case ColDescription: {
        const QTableWidgetItem* item = grid->item(row, ColDescription);
        txtInput->setText(item ? item->text().trimmed() : QString());
        txtInput->selectAll();
        const QRect rect = grid->visualRect(grid->model()->index(row, ColDescription));
        // visualRect is relative to the viewport, but the editor is a child of the page, so the
        // corner has to be mapped.
        const QPoint topLeft = grid->viewport()->mapTo(this, rect.topLeft());
        txtInput->setGeometry(topLeft.x(), topLeft.y(), rect.width() - 1, rect.height() - 1);
        // Row 2 of grid 1 becomes 2 + 1 + 8 = 11. This is set before the editor takes the focus,
        // because filterEvent ignores a focus loss while no line is being edited.
        m_iEditLine = row + 1 + 8 * g;
        setFrameRoles(false);   // Enter and Escape go to the editor
        txtInput->show();
        txtInput->raise();
        txtInput->setFocus();
        break;
    }
    case ColColour: {
        const qint32 chosen = ShellDialogs::ChooseColour(window(), colourCell(g, row), QString());
        // A result of -1 leaves the cell's colour as it was.
        if (chosen != -1)
            setColourCell(g, row, chosen);
        break;
    }
    default:
        break;
    }
}

void FraHardwareLines::cancelEdit()
{
    // The flag has to be up before the editor is hidden: hiding can send the focus loss at once,
    // and editorLostFocus then clears the flag and writes nothing.
    m_bCancelEdit = true;
    setFrameRoles(true);
    // The grid is worked out before m_iEditLine is reset, since the line number is the only record
    // of where the edit was.
    const int g = m_iEditLine > 8 ? 1 : 0;
    m_iEditLine = -1;
    txtInput->hide();   // its focus loss drops the typed text
    if (m_bCancelEdit) {   // hidden without a focus change (the window was not active)
        m_bCancelEdit = false;
        m_bReturnFromEdit = true;
    }
    grdHWLines[size_t(g)]->setFocus();
}

// Ends an edit and keeps its text, unless cancelEdit has raised its flag. It is called for Enter,
// for a focus loss and by SavePage. Hiding the editor below can raise another focus loss while
// this still runs, and m_inEditorFocusOut drops that nested call.
void FraHardwareLines::editorLostFocus()
{
    if (m_inEditorFocusOut)
        return;
    m_inEditorFocusOut = true;
    if (m_bCancelEdit) {
        m_bCancelEdit = false;
    } else if (m_iEditLine != -1 || txtInput->isVisible()) {
        const int line = m_iEditLine;
        const int g = line > 8 ? 1 : 0;
        if (line != -1) {
            const int row = g == 1 ? line - 9 : line - 1;
            if (row < grdHWLines[size_t(g)]->rowCount())
                cell(grdHWLines[size_t(g)], row, ColDescription)->setText(txtInput->text());
        }
        txtInput->hide();
        txtInput->lower();
        setFrameRoles(true);
        QTableWidget* grid = grdHWLines[size_t(g)];
        // The current cell is read before the grid gets the focus, because gridFocusIn moves it to
        // the remembered row and the description column. It is put back afterwards.
        const int row = grid->currentRow();
        const int column = grid->currentColumn();
        grid->setFocus();
        grid->setCurrentCell(row, column);
        m_iEditLine = -1;
    }
    // Raised after a kept and a dropped edit alike; gridFocusIn uses it up on the next move into
    // the other grid.
    m_bReturnFromEdit = true;
    m_inEditorFocusOut = false;
}

// Matches a grid or its viewport; any other object gives -1.
int FraHardwareLines::gridIndex(QObject* watched) const
{
    for (int g = 0; g < 2; ++g)
        if (watched == grdHWLines[size_t(g)] || watched == grdHWLines[size_t(g)]->viewport())
            return g;
    return -1;
}

// Keys that leave swallow false, such as the arrows, go on to the grid and move the current cell
// as usual.
void FraHardwareLines::gridKeyDown(int g, QKeyEvent* key, bool& swallow)
{
    QTableWidget* grid = grdHWLines[size_t(g)];
    switch (key->key()) {
    case Qt::Key_Insert:
    case Qt::Key_F2:
        EditGridCell(g);
        swallow = true;
        return;
    case Qt::Key_Delete: {
        const int row = grid->currentRow();
        if (row >= 0) {
            cell(grid, row, ColDescription)->setText(QString());
            // After clearing the name, the current cell moves to the colour, which is reset to
            // white.
            grid->setCurrentCell(row, ColColour);
            setColourCell(g, row, SystemColours::fromRgb(255, 255, 255));
        }
        swallow = true;
        return;
    }
    default:
        break;
    }
    const QString typed = key->text();
    // Keys such as Enter, Tab or Escape carry no printable text, and Ctrl or Alt combinations are
    // not typing, so the grid gets them.
    if (typed.isEmpty() || !typed.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return;
    // Typing on a description starts a new one; anywhere else it does nothing.
    swallow = true;
    if (grid->currentColumn() != ColDescription)
        return;
    EditGridCell(g);
    // EditGridCell has just loaded the old description; the typed character replaces it. Typing P
    // on "Pump" leaves "P" with the cursor behind it, ready for the next letter.
    txtInput->setText(typed.left(kMaxDescription));
    txtInput->setCursorPosition(txtInput->text().size());
}

void FraHardwareLines::gridMouseUp(int g, const QPoint& pos)
{
    QTableWidget* grid = grdHWLines[size_t(g)];
    const int row = grid->rowAt(pos.y());
    if (row < 0)
        return;
    // The row comes from the release position, but the column from the current cell. The line
    // number column, or no current cell (-1), counts as the description.
    const int column = grid->currentColumn() < ColDescription ? ColDescription : grid->currentColumn();
    grid->setCurrentCell(row, column);
    EditGridCell(g);
}

void FraHardwareLines::gridFocusIn(int g)
{
    QTableWidget* grid = grdHWLines[size_t(g)];
    if (g == m_iLastGrid || !m_bReturnFromEdit) {
        // gridFocusOut stores 0 when the grid had no current row, and qMax turns that into the
        // first row instead of -1.
        grid->setCurrentCell(qMax(0, m_lLastRow[size_t(g)] - 1), ColDescription);
        return;
    }
    // The first move into the other grid right after an edit returns to the edited grid.
    m_bReturnFromEdit = false;
    grdHWLines[size_t(m_iLastGrid)]->setFocus();
}

// This also runs when the editor takes the focus from the grid, so m_iLastGrid then names the grid
// being edited.
void FraHardwareLines::gridFocusOut(int g)
{
    m_iLastGrid = g;
    m_lLastRow[size_t(g)] = grdHWLines[size_t(g)]->currentRow() + 1;
}

bool FraHardwareLines::eventFilter(QObject* watched, QEvent* event)
{
    // A failing handler must not reach the event loop; the grid keeps its state.
    bool swallowed = false;
    platform::guarded([&] { swallowed = filterEvent(watched, event); }, [](const platform::CaughtError& e) {
        WriteDebugLog(QStringLiteral("Setup wizard: a logic line grid handler failed: ") + e.description, dlFailure);
    });
    // After a failure this is still false, so the widget handles the event itself.
    return swallowed;
}

bool FraHardwareLines::filterEvent(QObject* watched, QEvent* event)
{
    if (watched == txtInput) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The key is consumed here, so Enter ends the edit without also acting on the rest of
            // the page.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                editorLostFocus();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                cancelEdit();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && (m_iEditLine != -1 || m_bCancelEdit)) {
            // Reached only while an edit is open or being cancelled; a focus loss after the edit
            // has ended does nothing.
            editorLostFocus();
        }
        return false;
    }
    const int g = gridIndex(watched);
    if (g < 0)
        return false;
    // Keys and focus changes are taken from the grid, mouse releases from its viewport, so an
    // event seen by both filters is not handled twice.
    const bool onViewport = watched == grdHWLines[size_t(g)]->viewport();
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!onViewport) {
            bool swallow = false;
            gridKeyDown(g, static_cast<QKeyEvent*>(event), swallow);
            return swallow;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (onViewport)
            gridMouseUp(g, static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::FocusIn:
        if (!onViewport)
            gridFocusIn(g);
        break;
    case QEvent::FocusOut:
        if (!onViewport)
            gridFocusOut(g);
        break;
    default:
        break;
    }
    // Mouse and focus events are never swallowed, so the grid still does its own selection and
    // repainting.
    return false;
}
