// Page 11 of a log's pages: logic lines of a log.
#include "capture/wizard/windows/fraloghardware.h"
#include "capture/wizard/windows/logpagesize.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/core/wizardhardware.h"
#include "shared/logtypes/chardwareline.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Shows a tree of logic lines with check boxes and carries the ticks between it and a log. The
// constructor leaves the tree empty, so FillLogicLineList has to run before the page has anything
// to offer. LoadPage then sets the ticks from the log's hardware lines and SavePage writes them
// back. Both get the log from pageLog and match items to lines by the index kept under kKeyRole.
constexpr int kKeyRole = Qt::UserRole;
const QString kGroupKey = QStringLiteral("TOP");

}  // namespace

FraLogHardware::FraLogHardware(WizardPageHost& host, QWidget* parent)
    : WizardPage(host, WizardPageId::LogHardware, parent)
{
    setObjectName(QStringLiteral("fraLogHardware"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Select the Hardware Lines that you want this Logger to monitor and record:"), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    lstLogLogicLines = new QTreeWidget(this);
    lstLogLogicLines->setObjectName(QStringLiteral("lstLogLogicLines"));
    lstLogLogicLines->setHeaderHidden(true);
    lstLogLogicLines->setRootIsDecorated(true);
    layout->addWidget(lstLogLogicLines, 1);
    // The frame's page area grows to its largest page: 7200 x 4500 twips for this one.
    resize(LogPageSize::pixels(this->font()));
}

QTreeWidgetItem* FraLogHardware::group() const
{
    for (int i = 0; i < lstLogLogicLines->topLevelItemCount(); ++i)
        if (lstLogLogicLines->topLevelItem(i)->data(0, kKeyRole).toString() == kGroupKey)
            return lstLogLogicLines->topLevelItem(i);
    return nullptr;
}

void FraLogHardware::FillLogicLineList()
{
    lstLogLogicLines->clear();
    auto* top = new QTreeWidgetItem(lstLogLogicLines, {QStringLiteral("Select Hardware Lines to Log")});
    top->setData(0, kKeyRole, kGroupKey);
    // The row is a heading, neither checkable nor selectable. It stays enabled because Qt treats
    // the children of a disabled item as disabled too.
    top->setFlags(Qt::ItemIsEnabled);
    for (const auto& line : WizardHardware::ListedLogicLines(Run().m_HardwareCards)) {
        auto* item = new QTreeWidgetItem(top, {line.description});
        item->setData(0, kKeyRole, QString::number(line.index));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(0, Qt::Unchecked);
    }
    top->setExpanded(true);
}

// Gives 0 before the first fill, when there is no group yet, as well as after a fill that listed
// no line; LoadPage treats both alike.
int FraLogHardware::ItemCount() const
{
    const QTreeWidgetItem* top = group();
    return top ? top->childCount() : 0;
}

QTreeWidgetItem* FraLogHardware::Item(int lineIndex) const
{
    QTreeWidgetItem* top = group();
    const QString key = QString::number(lineIndex);
    for (int i = 0; top && i < top->childCount(); ++i)
        if (top->child(i)->data(0, kKeyRole).toString() == key)
            return top->child(i);
    return nullptr;
}

// The log attached to the frame's current page wins. The run's current entry is used only when
// there is no frame, no current page or no CLog on that page. The result can be null, so callers
// have to test it.
std::shared_ptr<CLog> FraLogHardware::pageLog() const
{
    WizardPageHost& host = const_cast<FraLogHardware*>(this)->Host();
    if (WizardManager* frame = host.Frame())
        if (const auto current = frame->CurrentPage())
            if (auto log = current->UserData().as<CLog>())
                return log;
    const WizardLogEntry* e = host.Run().currentEntry();
    return e ? e->Log : nullptr;
}

void FraLogHardware::LoadPage(qint32 direction)
{
    if (ItemCount() == 0) {
        // Nothing to choose: move on in the direction of travel without storing anything.
        WizardManager* frame = Host().Frame();
        if (const auto current = frame ? frame->CurrentPage() : nullptr) {
            // Every direction other than Backward counts as onward. Without a neighbour on that
            // side the page stays, with its list empty.
            const auto target = direction == Backward ? current->PrevPage() : current->NextPage();
            if (target)
                frame->setCurrentPage(target);
        }
        return;
    }
    const auto log = pageLog();
    if (!log)
        return;
    QTreeWidgetItem* top = group();
    for (int i = 0; i < top->childCount(); ++i) {
        QTreeWidgetItem* item = top->child(i);
        // A line the log does not hold comes back null and is shown unticked, which also clears a
        // tick left from another log.
        const auto line = log->HardwareLines(item->data(0, kKeyRole).toString().toInt());
        item->setCheckState(0, line && line->IsLogged() ? Qt::Checked : Qt::Unchecked);
    }
}

// The direction is ignored, so the ticks are stored whichever way the page is left, and the page
// never cancels the move.
void FraLogHardware::SavePage(qint32, bool&)
{
    const auto log = pageLog();
    QTreeWidgetItem* top = group();
    if (!log || !top)
        return;
    for (int i = 0; i < top->childCount(); ++i) {
        const QTreeWidgetItem* item = top->child(i);
        if (const auto line = log->HardwareLines(item->data(0, kKeyRole).toString().toInt()))
            line->setIsLogged(item->checkState(0) == Qt::Checked);
    }
}
