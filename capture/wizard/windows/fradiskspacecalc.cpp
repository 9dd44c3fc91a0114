// The disk space review page of the first-run wizard.
#include "capture/wizard/windows/fradiskspacecalc.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/logmodel/clog.h"

#include <QLabel>
#include <QVBoxLayout>

FraDiskSpaceCalc::FraDiskSpaceCalc(WizardPageHost& host, QWidget* parent)
    : WizardPage(host, WizardPageId::DiskSpaceCalc, parent)
{
    setObjectName(QStringLiteral("fraDiskSpaceCalc"));
    auto* column = new QVBoxLayout(this);
    m_prompt = new QLabel(QStringLiteral("You can now review your logging periods in relation to disk space."), this);
    m_prompt->setObjectName(QStringLiteral("lblDiskSpacePrompt"));
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    column->addWidget(m_prompt);
    m_planner = new uDiskSpaceCalc(this);
    m_planner->setObjectName(QStringLiteral("uDiskSpaceCalc1"));
    // Its designed size, and as wide as its tool bar at a larger font.
    m_planner->setMinimumSize(m_planner->size());
    column->addWidget(m_planner, 1);
    connect(m_planner, &uDiskSpaceCalc::SaveLog, this, &FraDiskSpaceCalc::uDiskSpaceCalc1_SaveLog);
    // While a period is edited in place, Enter and Escape belong to its editor, not to the frame.
    connect(m_planner, &uDiskSpaceCalc::PeriodEditStart, this, [this] { setFrameKeys(false); });
    connect(m_planner, &uDiskSpaceCalc::PeriodEditEnd, this, [this] { setFrameKeys(true); });
}

void FraDiskSpaceCalc::setFrameKeys(bool frameTakesThem)
{
    if (WizardManager* frame = Host().Frame()) {
        frame->setDefault(frameTakesThem);
        frame->setCancel(frameTakesThem);
    }
}

void FraDiskSpaceCalc::LoadPage(qint32)
{
    m_planner->ClearLogs();
    WizardRunState& run = Run();
    for (int n = 1; n <= run.m_iLogCount; ++n) {
        const WizardLogEntry* e = run.entry(n);
        if (e && e->Log && e->Stream)
            m_planner->AddLog(e->Stream->LogPath(), *e->Log);
    }
    m_planner->setDataChanged(false);
    m_planner->setDriveIndex(0);
}

void FraDiskSpaceCalc::SavePage(qint32, bool& cancel)
{
    if (!m_planner->DataChanged())
        return;
    const QString answer = GeneralUtilities::CustomMessageBox(
        QStringLiteral("Do you want to save your changes to the logs?"),
        {QStringLiteral("left:Don't Save"), QStringLiteral("right:default:Save"), QStringLiteral("right:Cancel")},
        QStringLiteral("Save Log Period Changes?"), vbQuestion);
    if (answer == QStringLiteral("Save"))
        m_planner->Save();
    else if (answer == QStringLiteral("Cancel"))
        cancel = true;
}

void FraDiskSpaceCalc::uDiskSpaceCalc1_SaveLog(CLog& log)
{
    // Only the boundaries come back: the planner's copy may be older in everything else.
    WizardLogEntry* e = Run().entry(log.logNum());
    if (!e || !e->Log)
        return;
    e->Log->setDeleteHours(log.DeleteHours());
    e->Log->setArchiveHours(log.ArchiveHours());
    e->Log->setStandardHours(log.StandardHours());
}
