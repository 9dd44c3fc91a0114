// The setup wizard window.
#include "capture/wizard/windows/frmwizard.h"

#include "platform/widgetry/windows/themeicons.h"
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "platform/errors/guard.h"
#include "Common/Components/WizardFrame/wizardlayout.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/options/core/programsettings.h"
#include "shared/general/settingskeys.h"
#include "capture/wizard/core/wizardhardware.h"
#include "capture/wizard/core/wizardpageids.h"
#include "capture/wizard/windows/frahardwarecomplete.h"
#include "capture/wizard/windows/wizardpages.h"
#include "capture/wizard/windows/wizardplaceholderpage.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/twipform.h"
#include "platform/widgetry/windows/twips.h"
#include "shared/general/bdgeneral.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>

namespace {

using namespace WizardPageId;

// The page groups each run registers with the frame.
const std::initializer_list<qint32> kCardGroup = {HardwareCards, HardwareLines, HardwareComplete};
const std::initializer_list<qint32> kLogGroup = {LogName,  LogRecord, Format,           LogPeriods, LogHardware,
                                                  LogZIR,   LogZIRPass, LogSilence, TestSilenceAlarm, LogComplete};

// Where the finish options sit over the frame's finish page, and their size (twips).
constexpr int kFinishOptionsLeft = 2400;
constexpr int kFinishOptionsTop = 3800;
constexpr int kFinishOptionsWidth = 3600;
constexpr int kFinishOptionsHeight = 375;
// The page area the window is designed around: the frame's design size less its bands (twips).
constexpr int kPageAreaWidth = WizardLayout::kDesignWidth;
constexpr int kPageAreaHeight = WizardLayout::kDesignHeight - WizardLayout::kHeaderHeight - WizardLayout::kNavHeight;

void logError(const char* where, const QString& text)
{
    WriteDebugLog(QStringLiteral("Setup wizard (%1): %2").arg(QLatin1String(where), text), dlFailure);
}

// Runs a page handler; its errors stop here and are written to the debug log.
template <typename F>
bool guarded(const char* where, F&& f)
{
    return platform::guarded(std::forward<F>(f), [where](const platform::CaughtError& e) {
        logError(where, e.raised ? QStringLiteral("%1 (%2, %3)").arg(e.description, e.source).arg(e.number) : e.description);
    });
}

}  // namespace

frmWizard::frmWizard(QWidget* parent, PageFactory pages) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmWizard"));
    ThemeIcons::useProgramIcon();   // the program's own icon on every window it opens
    // A fixed dialog: a title and a close box, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    // The window's state as a new window object starts it.
    m_run.m_iCurrentOutput = -1;
    m_run.m_iCurrentLog = 0;
    m_run.m_oEmailSettings = std::make_shared<CEmailSettings>();
    m_run.m_oEmailSettings->setRegKey(SettingsKeys::kEmailAlertSettingsKey);

    MainAVWizard = new WizardManager(this);
    MainAVWizard->setObjectName(QStringLiteral("MainAVWizard"));
    MainAVWizard->move(0, 0);
    m_flow = std::make_unique<WizardFlow>(m_run, MainAVWizard->PageOrder());
    connect(MainAVWizard, &WizardManager::LoadPage, this, [this](qint32 d) { MainAVWizard_LoadPage(d); });
    connect(MainAVWizard, &WizardManager::SavePage, this,
            [this](qint32 d, bool& cancel) { MainAVWizard_SavePage(d, cancel); });
    connect(MainAVWizard, &WizardManager::WizardFinished, this,
            [this](bool save) { MainAVWizard_WizardFinished(save); });

    fraFinishOptions = new QFrame(this);
    fraFinishOptions->setObjectName(QStringLiteral("fraFinishOptions"));
    fraFinishOptions->setBackgroundRole(QPalette::Base);
    fraFinishOptions->setAutoFillBackground(true);
    auto* options = new QHBoxLayout(fraFinishOptions);
    options->setContentsMargins(0, 0, 0, 0);
    chkStartLog = new QCheckBox(QStringLiteral("Start the Log Immediately"), fraFinishOptions);
    chkStartLog->setObjectName(QStringLiteral("chkStartLog"));
    chkStartLog->setChecked(true);
    options->addWidget(chkStartLog);
    m_twipForm = new Twips::TwipForm(this);
    m_twipForm->place(fraFinishOptions,
                      QRect(kFinishOptionsLeft, kFinishOptionsTop, kFinishOptionsWidth, kFinishOptionsHeight));
    fraFinishOptions->hide();

    tmrSetFocus = new QTimer(this);
    tmrSetFocus->setObjectName(QStringLiteral("tmrSetFocus"));
    tmrSetFocus->setSingleShot(true);
    tmrSetFocus->setInterval(50);
    connect(tmrSetFocus, &QTimer::timeout, this, [this] {
        if (m_oFocusControl && m_oFocusControl->isVisible() && m_oFocusControl->isEnabled())
            m_oFocusControl->setFocus(Qt::OtherFocusReason);
    });

    FormLoad(pages ? pages : PageFactory(CreateWizardPages));
}

frmWizard::~frmWizard()
{
    // The pages go before the frame and this window: they hold a reference to the window.
    MainAVWizard->ClearPages();
    for (auto& [id, page] : m_frames)
        delete page;
    m_frames.clear();
    for (auto& [n, entry] : m_run.m_Logs) {
        if (entry.Log)
            guarded("Terminate", [&] { entry.Log->Terminate(); });
    }
    m_run.m_Logs.clear();
}

void frmWizard::FormLoad(const PageFactory& factory)
{
    setWindowTitle(SettingsKeys::kProgramTitle + QStringLiteral(" Setup Wizard"));
    m_run.m_iDefaultSoundCard = -1;
    // New logs take their folder from the same base as the stream defaults.
    m_run.m_sBaseLogPath = CStream::BaseLogPath();

    std::vector<WizardPage*> pages;
    guarded("CreateWizardPages", [&] { pages = factory(*this, this); });
    for (WizardPage* page : pages) {
        if (!page)
            continue;
        if (!m_frames.emplace(page->PageId(), page).second) {
            logError("FormLoad", QStringLiteral("a second frame for page %1 is not used").arg(page->PageId()));
            delete page;
        }
    }
    if (!m_frames.count(HardwareComplete))
        m_frames[HardwareComplete] = new FraHardwareComplete(*this, this);
    for (qint32 id = Admin; id <= DiskSpaceCalc; ++id) {
        if (!m_frames.count(id))
            m_frames[id] = new WizardPlaceholderPage(*this, id, this);
    }
    for (auto& [id, page] : m_frames) {
        page->hide();
        guarded("FormLoad", [page = page] { page->FormLoad(); });
        page->resize(PageSize(page, font()));
    }

    m_flow->setLogCreatedHook([this](int logNum) { presetLoggedLines(logNum); });
    m_flow->AddWizardLog();
}

QSize frmWizard::PageSize(const QWidget* page, const QFont& font)
{
    // The frame sizes its page area to the largest page: every page has at least the designed
    // area, so the finish options and the frame's texts fit whatever pages are built.
    const QSize designed = Twips::Scale(font).size(QSize(kPageAreaWidth, kPageAreaHeight));
    return page->size().expandedTo(page->sizeHint()).expandedTo(designed);
}

void frmWizard::presetLoggedLines(int logNum)
{
    // A new log records the named lines of the units in use (log 1, made before any unit is set,
    // records none).
    guarded("SetDefaultLoggedLines", [&] { WizardHardware::SetDefaultLoggedLines(m_run, logNum); });
}

bool frmWizard::IsPlaceholder(qint32 pageId) const
{
    const auto it = m_frames.find(pageId);
    return it == m_frames.end() || qobject_cast<WizardPlaceholderPage*>(it->second) != nullptr;
}

WizardPage* frmWizard::Page(qint32 pageId)
{
    const auto it = m_frames.find(pageId);
    return it == m_frames.end() ? nullptr : it->second;
}

int frmWizard::GetLogCount()
{
    int count = 0;
    while (count < WizardLimits::MaxLogs && GetLogRecorder(count + 1))
        ++count;
    return count;
}

CLogRecorder* frmWizard::GetLogRecorder(int logNum)
{
    return m_recorderLookup ? m_recorderLookup(qint16(logNum)) : nullptr;
}

void frmWizard::SetFocusLater(QWidget* control)
{
    m_oFocusControl = control;
    tmrSetFocus->start();
}

// ---- the run's logs --------------------------------------------------------------------------

namespace {

void checkLogIndex(int index, const char* member)
{
    if (index < 1 || index > WizardLimits::MaxLogs)
        throw RaisedError(9, QStringLiteral("frmWizard.") + QLatin1String(member),
                          QStringLiteral("Subscript out of range"));
}

}  // namespace

std::shared_ptr<CLog> frmWizard::Logs(int index)
{
    checkLogIndex(index, "Logs");
    const WizardLogEntry* e = m_run.entry(index);
    return e ? e->Log : nullptr;
}

std::shared_ptr<CStream> frmWizard::Streams(int index)
{
    checkLogIndex(index, "Streams");
    const WizardLogEntry* e = m_run.entry(index);
    return e ? e->Stream : nullptr;
}

void frmWizard::setLogs(int index, std::shared_ptr<CLog> log)
{
    checkLogIndex(index, "Logs");
    m_run.m_Logs[index].Log = std::move(log);
}

void frmWizard::setStreams(int index, std::shared_ptr<CStream> stream)
{
    checkLogIndex(index, "Streams");
    m_run.m_Logs[index].Stream = std::move(stream);
}

// ---- runs ----------------------------------------------------------------------------------

void frmWizard::prepareRun(RunKind kind)
{
    m_runKind = kind;
    const WizardTexts::RunTexts texts = WizardTexts::ForRun(kind);
    MainAVWizard->setWelcomeHeadline(texts.WelcomeHeadline);
    MainAVWizard->setWelcomeText(texts.WelcomeText);
    MainAVWizard->setFinishHeadline(texts.FinishHeadline);
    MainAVWizard->setFinishText(texts.FinishText);
    MainAVWizard->setSkipIntroRegKey(WizardTexts::SkipIntroKey(kind));
    MainAVWizard->ClearPages();
    fraFinishOptions->hide();
}

void frmWizard::registerPages(std::initializer_list<qint32> ids)
{
    for (qint32 id : ids) {
        if (WizardPage* page = Page(id))
            MainAVWizard->AddPage(id, page);
    }
}

void frmWizard::showRun()
{
    MainAVWizard->StartWizard(1);
    MainAVWizard->move(0, 0);
    // The window fits the frame exactly and keeps that size (the frame is never larger than the
    // screen's free area leaves the window); its whole frame, title bar included, on the screen.
    setFixedSize(MainAVWizard->size());
    fraFinishOptions->raise();
    ScreenFit::centreOnScreen(this);
    // Only Close on the finish page makes a run count as finished.
    m_run.m_bCancelled = true;
    m_running = true;
    exec();
    m_running = false;
}

void frmWizard::StartMainWizard()
{
    prepareRun(RunKind::FirstRun);
    registerPages({Admin, Email});
    registerPages(kCardGroup);
    registerPages({LogPaths});
    registerPages(kLogGroup);
    registerPages({DiskSpaceCalc});
    m_run.m_iEditLogNum = 0;
    m_run.m_sBaseLogPath = CStream::BaseLogPath();
    m_flow->AssignAutomaticLogPaths();
    m_flow->BuildFirstRunOrder();
    showRun();
}

void frmWizard::copyProgramUnits()
{
    for (int u = 1; u <= HardwareAPI::kUnitCount; ++u)
        m_run.m_HardwareCards[size_t(u - 1)] = HardwareAPI::Unit(u);
    if (WizardPage* lines = Page(LogHardware))
        guarded("FillLogicLineList", [lines] { lines->FillLogicLineList(); });
}

bool frmWizard::StartAddLogWizard(const CLog& log, const CStream& stream, bool& bStartLog)
{
    if (!m_flow->AdoptLog(log, stream))
        return false;
    prepareRun(RunKind::AddLog);
    copyProgramUnits();
    registerPages(kLogGroup);
    m_flow->BuildLogRunOrder();
    showRun();
    if (!m_run.m_bCancelled)
        bStartLog = chkStartLog->isChecked();
    return !m_run.m_bCancelled;
}

bool frmWizard::StartEditLogWizard(const CLog& log, const CStream& stream)
{
    if (!m_flow->AdoptLog(log, stream))
        return false;
    prepareRun(RunKind::EditLog);
    copyProgramUnits();
    registerPages(kLogGroup);
    m_flow->BuildLogRunOrder();
    showRun();
    return !m_run.m_bCancelled;
}

void frmWizard::StartLICWizard()
{
    prepareRun(RunKind::LogicCard);
    m_run.m_iEditLogNum = 0;
    m_run.m_bLogicCardRun = true;
    // The pages start from the units the program uses now.
    copyProgramUnits();
    registerPages(kCardGroup);
    m_flow->BuildLogicCardOrder();
    showRun();
}

// ---- the frame's events ----------------------------------------------------------------------

void frmWizard::MainAVWizard_LoadPage(qint32 direction)
{
    const std::shared_ptr<CPage> page = MainAVWizard->CurrentPage();
    if (!page)
        return;
    const qint32 id = page->PageID();
    if (id == Finish) {
        // Only the add-log run asks whether to start its log.
        if (m_runKind == RunKind::AddLog && m_run.m_iEditLogNum >= 1) {
            m_twipForm->apply();   // back at its place
            fraFinishOptions->raise();
            fraFinishOptions->show();
        }
        return;
    }
    if (id < Admin || id > DiskSpaceCalc)
        return;
    if (WizardPage* frame = Page(id))
        guarded("LoadPage", [&] { frame->LoadPage(direction); });
}

void frmWizard::MainAVWizard_SavePage(qint32 direction, bool& cancel)
{
    const std::shared_ptr<CPage> page = MainAVWizard->CurrentPage();
    if (!page)
        return;
    const qint32 id = page->PageID();
    if (id == Finish) {
        fraFinishOptions->hide();
        return;
    }
    if (id < Admin || id > DiskSpaceCalc || id == HardwareComplete)
        return;
    WizardPage* frame = Page(id);
    if (!frame)
        return;
    // A page whose handler failed keeps the operator: what it stored may be incomplete.
    if (!guarded("SavePage", [&] { frame->SavePage(direction, cancel); }))
        cancel = true;
}

void frmWizard::MainAVWizard_WizardFinished(bool saveData)
{
    fraFinishOptions->hide();
    if (saveData) {
        SaveWizardSettings();
        m_run.m_bCancelled = false;
    } else {
        m_run.m_bCancelled = true;
    }
    m_running = false;
    done(saveData ? QDialog::Accepted : QDialog::Rejected);
}

void frmWizard::SaveWizardSettings()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProgramSettings own;
    if (!m_programSettings)
        own.ReloadSystemDirectory();
    WizardCommit commit(m_run, m_programSettings ? *m_programSettings : own);
    commit.setRecorderLookup(m_recorderLookup);
    QStringList warnings;
    commit.setWarningHandler([&warnings](const QString& text) { warnings << text; });
    guarded("SaveWizardSettings", [&] { commit.SaveWizardSettings(); });
    QApplication::restoreOverrideCursor();
    // The box comes after the busy pointer is gone.
    for (const QString& text : std::as_const(warnings))
        MsgBox(text, vbExclamation);
}

// ---- keys and closing ------------------------------------------------------------------------

void frmWizard::keyPressEvent(QKeyEvent* event)
{
    // Escape, Enter and the arrows do nothing of the window's own: the frame's buttons take them.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void frmWizard::reject()
{
    if (m_running) {
        // The close box: the run ends as Close on a page other than the finish page does.
        guarded("Close", [this] { MainAVWizard->FinishWizard(false); });
        if (isVisible())
            QDialog::reject();
        return;
    }
    QDialog::reject();
}
