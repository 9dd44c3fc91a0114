// A hardware unit page of the options window.
#include "capture/options/windows/optionshardwarepage.h"

#include "capture/options/windows/optionsgrideditor.h"
#include "platform/widgetry/windows/flowlayout.h"
#include "platform/widgetry/windows/shelldialogs.h"

#include <QComboBox>

#include "platform/widgetry/windows/textroom.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Shows one hardware unit and passes each edit straight to the unit's page model, so the model and
// not the controls holds the state. After a change of card, address or grid cell, FillUnit redraws
// the page from the model. Mouse clicks and the Insert key meet in gridClick, which acts on the
// lines rowRange finds; descriptions are typed in the OptionsGridEditor passed to the constructor.
// The model counts lines from 1 and the grid counts rows from 0, so calls between them shift by
// one.
QColor oleColour(qint32 value)
{
    // Red is in the lowest byte, then green, then blue: 0x0080FF gives red 255, green 128 and blue
    // 0.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

// The unit counts from 0 but its key and caption from 1: unit 0 becomes "HARDWARE1" and "Hardware
// Unit 1:".
OptionsHardwarePage::OptionsHardwarePage(OptionsPageContext& context, int unit, OptionsGridEditor& editor, QWidget* parent)
    : OptionsPage(context, QStringLiteral("HARDWARE%1").arg(unit + 1), QStringLiteral("Hardware Unit %1:").arg(unit + 1),
                  parent)
    , m_unit(unit)
    , m_editor(editor)
{
    QVBoxLayout* l = Column();
    cboCardType = new QComboBox(this);
    // Never narrower than its longest card name, at any font.
    cboCardType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cboCardType->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // SelectCardType is given the position in this list, not the code stored with the entry, so
    // the order of the entries matters.
    for (const auto& entry : HardwareUnitPage::kCardTypes)
        cboCardType->addItem(QString::fromLatin1(entry.text), entry.code);
    TextRoom::keepEntriesWhole(cboCardType);
    PortAddressL = new QLabel(QStringLiteral("Not Used"), this);
    PortAddressT = new QLineEdit(this);
    PortAddressT->setMaximumWidth(70);
    // Lets the hexadecimal letters through in either case, besides what the numeric filter
    // accepts.
    OptionsBoxes::numericBox(PortAddressT, QStringLiteral("ABCDEFabcdef"));
    ComportL = new QLabel(QStringLiteral("Attached to:"), this);
    ComPortlist = new QComboBox(this);
    ComPortlist->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    // The card, its address and its port: each caption beside its box, the pairs on further
    // lines where the page is narrow.
    auto* row = new FlowLayout;
    l->addLayout(row);
    row->addWidget(cboCardType);
    row->addGroup({PortAddressL, PortAddressT});
    row->addGroup({ComportL, ComPortlist});
    grdLineProp = new QTableWidget(0, 4, this);
    grdLineProp->setObjectName(QStringLiteral("grdLineProp%1").arg(unit));
    grdLineProp->setHorizontalHeaderLabels(
        {QStringLiteral("Line"), QStringLiteral("Description"), QStringLiteral("Colour"), QStringLiteral("L")});
    grdLineProp->verticalHeader()->hide();
    grdLineProp->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Keeps the selection to one unbroken block, which rowRange can give as a first and a last
    // line.
    grdLineProp->setSelectionMode(QAbstractItemView::ContiguousSelection);
    const QFontMetrics fm(font());
    grdLineProp->setColumnWidth(0, int(fm.horizontalAdvance(QStringLiteral("Line")) * 2.5));
    grdLineProp->setColumnWidth(2, fm.horizontalAdvance(QStringLiteral("Colour")) * 2);
    grdLineProp->setColumnWidth(3, 240 / 15);
    grdLineProp->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdLineProp->installEventFilter(this);
    l->addWidget(grdLineProp, 1);

    // The activated signal comes only from the user's choice, not from setCurrentIndex, so this
    // handler needs no m_filling check.
    connect(cboCardType, &QComboBox::activated, this, [this](int index) {
        Unit().SelectCardType(index);
        Host().TouchLastUsed();
        FillUnit();
    });
    connect(PortAddressT, &QLineEdit::textChanged, this, [this](const QString& text) {
        // FillUnit's own setText also raises textChanged; without this check it would be taken for
        // an edit and start another fill.
        if (m_filling)
            return;
        Unit().SetAddressText(text);
        FillUnit();
    });
    connect(ComPortlist, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling)
            Unit().SetComIndex(index);
    });
    connect(grdLineProp, &QTableWidget::cellClicked, this, &OptionsHardwarePage::gridClick);
}

// Gives a reference into the shared model, so changes made through it are changes to the model,
// even from a const method. The index is not checked here: m_unit must name an existing unit.
HardwareUnitPage& OptionsHardwarePage::Unit() const
{
    return Model().units[size_t(m_unit)];
}

void OptionsHardwarePage::Load(const OptionsPageValues&)
{
    FillUnit();
}

void OptionsHardwarePage::Store(OptionsPageValues&) const
{
    // The unit's page model holds every edit already.
}

void OptionsHardwarePage::FillUnit()
{
    const HardwareUnitPage& page = Unit();
    // Set until the end of the fill, so the address and port handlers ignore the changes made
    // here.
    m_filling = true;
    cboCardType->setCurrentIndex(page.CardTypeIndex());
    PortAddressL->setText(page.AddressCaption());
    PortAddressL->setEnabled(page.AddressEnabled());
    PortAddressT->setEnabled(page.AddressEnabled());
    // The text is set only when it differs, because setText moves the cursor to the end and this
    // also runs after each key typed in the box.
    if (PortAddressT->text() != page.AddressText())
        PortAddressT->setText(page.AddressText());
    ComPortlist->setEnabled(page.ComEnabled());
    ComportL->setEnabled(page.ComEnabled());
    ComPortlist->setCurrentIndex(page.ComIndex());
    QTableWidget* grid = grdLineProp;
    grid->setUpdatesEnabled(false);
    grid->setRowCount(page.RowCount());
    // Line r of the model goes to grid row r - 1. Existing cells are reused and only missing ones
    // created, so a refill keeps the items.
    for (int r = 1; r <= page.RowCount(); ++r) {
        const auto cell = [&](int column, const QString& text) {
            QTableWidgetItem* item = grid->item(r - 1, column);
            if (!item) {
                item = new QTableWidgetItem;
                grid->setItem(r - 1, column, item);
            }
            item->setText(text);
            return item;
        };
        cell(0, QStringLiteral("Line %1").arg(r));
        cell(1, page.Description(r));
        cell(2, QString())->setBackground(oleColour(page.Colour(r)));
        cell(3, page.ActiveLow(r) ? QStringLiteral("Y") : QString());
    }
    grid->setUpdatesEnabled(true);
    m_filling = false;
}

void OptionsHardwarePage::rowRange(int& first, int& last) const
{
    first = last = grdLineProp->currentRow() + 1;
    const QList<QTableWidgetSelectionRange> ranges = grdLineProp->selectedRanges();
    for (const QTableWidgetSelectionRange& r : ranges) {
        if (grdLineProp->currentRow() >= r.topRow() && grdLineProp->currentRow() <= r.bottomRow()) {
            first = r.topRow() + 1;
            last = r.bottomRow() + 1;
        }
    }
}

// Works from the grid's current cell and not from the clicked one passed by the signal, so
// eventFilter can call it for Insert too. Column 0 has no action.
void OptionsHardwarePage::gridClick()
{
    Host().TouchLastUsed();
    int first = 0, last = 0;
    rowRange(first, last);
    switch (grdLineProp->currentColumn()) {
    case 1: {
        const QTableWidgetItem* item = grdLineProp->item(grdLineProp->currentRow(), 1);
        openEditor(item ? item->text().trimmed() : QString());
        break;
    }
    case 2: {
        const qint32 colour = ShellDialogs::ChooseColour(window(), 0, QString());
        // -1 is taken as no colour chosen and leaves the lines as they were.
        if (colour != -1) {
            Unit().SetColour(first, last, colour);
            FillUnit();
        }
        break;
    }
    case 3:
        Unit().ToggleActiveLow(first, last);
        FillUnit();
        break;
    default:
        break;
    }
}

void OptionsHardwarePage::openEditor(const QString& text)
{
    const int row = grdLineProp->currentRow();
    if (row < 0)
        return;
    int first = 0, last = 0;
    rowRange(first, last);
    // The range is captured now, so the text goes to the lines selected when the editor opened,
    // even if the selection has moved by the time it is committed.
    m_editor.Open(grdLineProp, row, text, [this, first, last](const QString& description) {
        Unit().SetDescription(first, last, description);
        FillUnit();
    });
}

bool OptionsHardwarePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grdLineProp && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Insert) {
            gridClick();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            // Delete acts on the current cell alone, not on the whole selected range.
            Unit().DeleteCell(grdLineProp->currentRow() + 1, grdLineProp->currentColumn());
            FillUnit();
            return true;
        }
        // Typing in a description starts the editor with what was typed.
        if (grdLineProp->currentColumn() == 1 && !key->text().isEmpty() && key->text().at(0).isPrint()) {
            openEditor(key->text());
            // Open selects all the text, so the next key would replace the first character.
            // Setting the cursor after it drops the selection and typing carries on.
            m_editor.txtInput()->setCursorPosition(1);
            return true;
        }
    }
    return OptionsPage::eventFilter(watched, event);
}
