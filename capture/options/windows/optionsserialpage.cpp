// The "Serial Sources" page of the options window.
#include "capture/options/windows/optionsserialpage.h"

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "capture/options/core/cserialsource.h"
#include "capture/options/windows/frmserialsource.h"

#include "platform/widgetry/windows/flowlayout.h"
#include "platform/widgetry/windows/twipform.h"

#include <QApplication>
#include <QTreeWidget>
#include <QVBoxLayout>

// Shows the model's serial sources as rows in list order and changes that list through three
// buttons. A row's number is also its index in the list, which is how editing and removing find
// their source, so a change to the list or to a source must be followed by RefreshSerialList. Load
// only redraws. The dialog works on the model's own shared objects, so there is nothing for Store
// to copy out.
OptionsSerialPage::OptionsSerialPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("SERIAL"), QStringLiteral("Serial Sources:"), parent)
{
    lvwSerial = new QTreeWidget(this);
    lvwSerial->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Port"), QStringLiteral("Decoder")});
    lvwSerial->setRootIsDecorated(false);
    // 1500 and 800 twips at the list's font: a port's name stays whole at a larger font.
    const Twips::Scale scale(lvwSerial->font());
    lvwSerial->setColumnWidth(0, scale.x(1500));
    lvwSerial->setColumnWidth(1, scale.x(800));
    cmdAddSerial = new HoverCommand(this);
    cmdAddSerial->setCaption(QStringLiteral("Add"));
    cmdEditSerial = new HoverCommand(this);
    cmdEditSerial->setCaption(QStringLiteral("Edit"));
    cmdRemoveSerial = new HoverCommand(this);
    cmdRemoveSerial->setCaption(QStringLiteral("Remove"));
    QVBoxLayout* l = Column();
    l->addWidget(lvwSerial, 1);
    auto* row = new FlowLayout;
    l->addLayout(row);
    for (HoverCommand* b : {cmdAddSerial, cmdEditSerial, cmdRemoveSerial}) {
        b->setBorderPopup(false);   // a raised border at rest: these read as buttons, not text
        b->setAlignTextH(hcaCentre);
        b->setMinimumSize(80, 26);
        row->addWidget(b);
    }
    connect(cmdAddSerial, &HoverCommand::Click, this, &OptionsSerialPage::addSerial);
    connect(cmdEditSerial, &HoverCommand::Click, this, &OptionsSerialPage::editSerial);
    connect(cmdRemoveSerial, &HoverCommand::Click, this, &OptionsSerialPage::removeSerial);
}

void OptionsSerialPage::Load(const OptionsPageValues&)
{
    RefreshSerialList();
}

void OptionsSerialPage::Store(OptionsPageValues&) const
{
    // The working copies are the model's: Apply commits them as they stand.
}

void OptionsSerialPage::RefreshSerialList()
{
    // Clearing also drops the current row, and it is not put back here.
    lvwSerial->clear();
    for (const auto& s : Model().serialSources) {
        auto* item = new QTreeWidgetItem(lvwSerial);
        item->setText(0, s->Name());
        QString port = s->PortAddress();
        // A COM port held as an index counts from zero: "2" is shown as COM3. Other addresses only
        // lose their colons, so "COM5:" would read COM5.
        if (CSerialSource::IsComIndex(port))
            port = QStringLiteral("COM") + QString::number(qint64(port.trimmed().toDouble()) + 1);
        else
            port.remove(QLatin1Char(':'));
        item->setText(1, port);
        item->setText(2, s->DecoderDescription());
    }
    // Rows can exist with none of them current, so the two handlers still check the row
    // themselves.
    const bool any = lvwSerial->topLevelItemCount() > 0;
    cmdEditSerial->setEnabled(any);
    cmdRemoveSerial->setEnabled(any);
}

void OptionsSerialPage::addSerial()
{
    // The new source joins the list before the dialog opens. Cancelling takes the last entry out
    // again and needs no redraw, because the tree had not shown it yet.
    auto source = std::make_shared<CSerialSource>();
    source->setSerialControl(Context().serialControl);
    Model().serialSources.append(source);
    // The wait cursor covers building and filling the dialog. It has to go before run(), or it
    // would stay over the dialog while the user works in it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmSerialSource dlg(window(), Context().hooks.pluginFolder);
    dlg.setSerialSource(source);
    QApplication::restoreOverrideCursor();
    dlg.run();
    if (dlg.Cancelled)
        Model().serialSources.removeLast();
    else
        RefreshSerialList();
}

void OptionsSerialPage::editSerial()
{
    // Without a current item the index is -1, and the click does nothing.
    const int row = lvwSerial->indexOfTopLevelItem(lvwSerial->currentItem());
    if (row < 0 || row >= Model().serialSources.size())
        return;
    frmSerialSource dlg(window(), Context().hooks.pluginFolder);
    // The dialog gets the list's own object, so an accepted edit is already in the model and only
    // the row's text is stale.
    dlg.setSerialSource(Model().serialSources[row]);
    dlg.run();
    if (!dlg.Cancelled)
        RefreshSerialList();
}

void OptionsSerialPage::removeSerial()
{
    const int row = lvwSerial->indexOfTopLevelItem(lvwSerial->currentItem());
    if (row < 0 || row >= Model().serialSources.size())
        return;
    // Later sources move up by one, and the redraw brings row numbers and list indexes back in
    // step.
    Model().serialSources.removeAt(row);
    RefreshSerialList();
}
