// The "Hardware Lines" tab of the log settings dialog.
#include "capture/logsettings/windows/logsettingslinestab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

// Shows the configured hardware lines as tick boxes under one top item and turns the ticks into
// values and back. The constructor fills the tree from LogSettingsLoader::OfferedLines, and each
// child item carries its line number as a string under Qt::UserRole. Load matches values to items
// by position, not by number, so v.lines must be in the order of the list; Collect writes number
// and tick in that same order.
LogSettingsLinesTab::LogSettingsLinesTab(LogSettingsWork& work, QWidget* parent) : LogSettingsTab(work, parent)
{
    setObjectName(QStringLiteral("tabHardwareLines"));
    auto* v = new QVBoxLayout(this);
    auto* frame = new QGroupBox(QStringLiteral("Select the lines that you want this Logger to use:"), this);
    frame->setObjectName(QStringLiteral("Frame2"));
    auto* fl = new QGridLayout(frame);
    lstSelectedLogic = new QTreeWidget(frame);
    lstSelectedLogic->setObjectName(QStringLiteral("lstSelectedLogic"));
    lstSelectedLogic->setHeaderHidden(true);
    picNoLogicBlanker = new QLabel(
        QStringLiteral("There are no hardware lines configured!  You can set them up from the Settings > General menu."),
        frame);
    picNoLogicBlanker->setObjectName(QStringLiteral("picNoLogicBlanker"));
    picNoLogicBlanker->setWordWrap(true);
    picNoLogicBlanker->setAlignment(Qt::AlignCenter);
    picNoLogicBlanker->setAutoFillBackground(true);
    fl->addWidget(lstSelectedLogic, 0, 0);
    fl->addWidget(picNoLogicBlanker, 0, 0);   // over the list
    picNoLogicBlanker->hide();
    v->addWidget(frame);
    fillList();
}

void LogSettingsLinesTab::fillList()
{
    // Clearing deletes the old top item too, so m_logicTop has to be set again before anything
    // reads it.
    lstSelectedLogic->clear();
    m_logicTop = new QTreeWidgetItem(lstSelectedLogic, {QStringLiteral("Select Hardware Lines to Log")});
    m_logicTop->setData(0, Qt::UserRole, QStringLiteral("TOP"));
    for (const auto& line : LogSettingsLoader::OfferedLines()) {
        auto* item = new QTreeWidgetItem(m_logicTop, {line.description});
        item->setData(0, Qt::UserRole, QString::number(line.number));
        // An item shows a tick box only once it has a check state, so even an unticked line needs
        // this.
        item->setCheckState(0, Qt::Unchecked);
    }
    m_logicTop->setExpanded(true);
    const bool none = m_logicTop->childCount() == 0;
    picNoLogicBlanker->setVisible(none);
    if (none)
        picNoLogicBlanker->raise();
}

std::vector<LogSettingsLoader::OfferedLine> LogSettingsLinesTab::OfferedLines() const
{
    std::vector<LogSettingsLoader::OfferedLine> offered;
    // Only the number is recovered from each item; the description stays empty.
    for (int i = 0; m_logicTop && i < m_logicTop->childCount(); ++i)
        offered.push_back({m_logicTop->child(i)->data(0, Qt::UserRole).toString().toInt(), QString()});
    return offered;
}

void LogSettingsLinesTab::Load(const LogSettingsValues& v)
{
    // The shorter of the two lists sets the limit: with 5 items and 3 values, the last two items
    // keep the tick they have.
    for (int i = 0; i < m_logicTop->childCount() && i < int(v.lines.size()); ++i)
        m_logicTop->child(i)->setCheckState(0, v.lines[size_t(i)].ticked ? Qt::Checked : Qt::Unchecked);
}

void LogSettingsLinesTab::Collect(LogSettingsValues& v) const
{
    v.lines.clear();
    for (int i = 0; m_logicTop && i < m_logicTop->childCount(); ++i)
        v.lines.push_back({m_logicTop->child(i)->data(0, Qt::UserRole).toString().toInt(),
                           m_logicTop->child(i)->checkState(0) == Qt::Checked});
}
