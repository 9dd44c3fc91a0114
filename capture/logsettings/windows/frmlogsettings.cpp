// The per-log settings dialog.
#include "capture/logsettings/windows/frmlogsettings.h"

#include "capture/engine/cemailsettings.h"
#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/core/applyrules.h"
#include "capture/logsettings/core/foldertransfer.h"
#include "capture/logsettings/core/leadingnumber.h"
#include "capture/logsettings/core/logsettingsapply.h"
#include "capture/logsettings/core/logsettingsloader.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/logsettings/windows/uformateditor.h"
#include "capture/logsettings/windows/uloglength.h"
#include "logproc/common/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QList<QPointer<frmLogSettings>>& openDialogs()
{
    static QList<QPointer<frmLogSettings>> list;
    return list;
}

const QColor kUsedColour(0x00, 0xFF, 0x00);
const QColor kUnusedColour(0xFF, 0xFF, 0xFF);
const QString kCheckMark = QStringLiteral("\u2713");

// A picture button: a folder to browse, or a cross to delete; the tip is its name too.
QToolButton* browseButton(const QString& tip, QWidget* parent, const char* icon = ThemeIcons::kBrowse)
{
    auto* b = new QToolButton(parent);
    ThemeIcons::setPicture(b, icon, tip);
    return b;
}

QLabel* pathLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(300);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

bool isNoAudio(const std::shared_ptr<IAudioFormat>& f)
{
    return !f || f->FormatType() == -1;
}

}  // namespace

frmLogSettings::frmLogSettings(LogSettingsHost& host, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("frmLogSettings"));
    setWindowTitle(QStringLiteral("Options"));
    setMinimumWidth(780);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tbsOptions"));
    // Every caption whole: the tab strip's full width is the dialog's minimum, at any font.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    buildGeneralTab();
    buildClientTab();
    buildPeriodsTab();
    buildFormatsTab();
    buildLinesTab();
    buildSilenceTab();
    buildZirTab();
    buildSerialTab();

    auto* totals = new QFrame(this);
    totals->setFrameShape(QFrame::StyledPanel);
    auto* tl = new QGridLayout(totals);
    tl->addWidget(new QLabel(QStringLiteral("Total space required for Audio"), totals), 0, 0);
    m_lblTotalSpcMB = new QLabel(totals);
    m_lblTotalSpcMB->setObjectName(QStringLiteral("lblTotalSpcMB"));
    tl->addWidget(m_lblTotalSpcMB, 0, 1);
    tl->addWidget(new QLabel(QStringLiteral("Your Output with the longest logging period is "), totals), 1, 0);
    m_lblTotalLoggingPeriod = new QLabel(totals);
    m_lblTotalLoggingPeriod->setObjectName(QStringLiteral("lblTotalLoggingPeriod"));
    auto* days = new QHBoxLayout;
    days->addWidget(m_lblTotalLoggingPeriod);
    days->addWidget(new QLabel(QStringLiteral(" Days"), totals));
    days->addStretch();
    tl->addLayout(days, 1, 1);

    m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
    m_cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdApply->setObjectName(QStringLiteral("cmdApply"));
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdOK->setDefault(true);
    m_cmdApply->setAutoDefault(false);
    m_cmdCancel->setAutoDefault(false);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmLogSettings::okClicked);
    connect(m_cmdApply, &QPushButton::clicked, this, [this] { Apply(); });
    m_cmdOK->installEventFilter(this);
    m_cmdApply->installEventFilter(this);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmLogSettings::cancelClicked);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdApply);
    buttons->addWidget(m_cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(totals);
    layout->addLayout(buttons);

    // The in-place editor, laid over an output line or a tags cell.
    m_txtInput = new QLineEdit(this);
    m_txtInput->setObjectName(QStringLiteral("txtInput"));
    m_txtInput->hide();
    m_txtInput->installEventFilter(this);
    connect(m_txtInput, &QLineEdit::editingFinished, this, [this] {
        if (m_editOpen && !m_txtInput->hasFocus())
            EndEditCommit();
    });

    buildLists();
    fitTabs();
    m_tabs->setCurrentIndex(0);
    openDialogs().append(this);

    // The dialog's own keys come before the control with the focus.
    auto pageBy = [this](int step) {
        touch();
        const int n = m_tabs->count();
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + n) % n);
    };
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [pageBy] { pageBy(1); });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    connect(previous, &QShortcut::activated, this, [pageBy] { pageBy(-1); });
    auto* previous2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
    connect(previous2, &QShortcut::activated, this, [pageBy] { pageBy(-1); });
    auto* rename = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(rename, &QShortcut::activated, this, [this] {
        touch();
        BeginEditFormatName();
    });
}

frmLogSettings::~frmLogSettings()
{
    openDialogs().removeAll(QPointer<frmLogSettings>(this));
    openDialogs().removeAll(QPointer<frmLogSettings>());
}

// ---- building ----

void frmLogSettings::buildGeneralTab()
{
    auto* page = new QWidget;
    auto* f = new QGridLayout(page);
    m_txtLogName = new QLineEdit(page);
    m_txtLogName->setObjectName(QStringLiteral("txtLogName"));
    m_txtLogDescription = new QLineEdit(page);
    m_txtLogDescription->setObjectName(QStringLiteral("txtLogDescription"));
    m_lblLogPath = pathLabel(page);
    m_lblLogPath->setObjectName(QStringLiteral("lblLogPath"));
    m_label30 = new QLabel(QStringLiteral("Log Folder:"), page);
    m_cmdChooseLogPath = browseButton(QStringLiteral("Browse for Log Path"), page);
    m_lblAltCommentLoc = pathLabel(page);
    m_lblAltCommentLoc->setObjectName(QStringLiteral("lblAltCommentLoc"));
    m_lblAltCommentLocDesc = new QLabel(QStringLiteral("Alt. Comment Folder:"), page);
    m_cmdChooseAltCommentLoc = browseButton(QStringLiteral("Browse for Alternate Comment Path"), page);
    m_cmdDeleteAltComment = browseButton(QStringLiteral("Delete Alternate Comment Path"), page, ThemeIcons::kDelete);
    m_cboSoundCard = new QComboBox(page);
    m_cboSoundCard->setObjectName(QStringLiteral("cboSoundCard"));
    m_cboSegmentCount = new QComboBox(page);
    m_cboSegmentCount->setObjectName(QStringLiteral("cboSegmentCount"));
    m_lblRecordSpace = new QLabel(page);
    m_lblRecordSpace->setObjectName(QStringLiteral("lblRecordSpace"));
    m_lblChannels = new QLabel(page);
    m_lblChannels->setObjectName(QStringLiteral("lblChannels"));
    m_cmdChangeLogQuality = new QPushButton(QStringLiteral("Change "), page);
    m_cmdChangeLogQuality->setAutoDefault(false);
    m_cboChannelMode = new QComboBox(page);
    m_cboChannelMode->setObjectName(QStringLiteral("cboChannelMode"));
    m_cboChannelMode->addItems({QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Both")});

    int r = 0;
    f->addWidget(new QLabel(QStringLiteral("Log Name:"), page), r, 0);
    f->addWidget(m_txtLogName, r++, 1, 1, 3);
    f->addWidget(new QLabel(QStringLiteral("Description:"), page), r, 0);
    f->addWidget(m_txtLogDescription, r++, 1, 1, 3);
    f->addWidget(m_label30, r, 0);
    f->addWidget(m_lblLogPath, r, 1, 1, 2);
    f->addWidget(m_cmdChooseLogPath, r++, 3);
    f->addWidget(m_lblAltCommentLocDesc, r, 0);
    f->addWidget(m_lblAltCommentLoc, r, 1);
    f->addWidget(m_cmdChooseAltCommentLoc, r, 2);
    f->addWidget(m_cmdDeleteAltComment, r++, 3);
    f->addWidget(new QLabel(QStringLiteral("Sound Card to record from:"), page), r, 0);
    f->addWidget(m_cboSoundCard, r++, 1, 1, 3);
    f->addWidget(new QLabel(QStringLiteral("Segment Length (Minutes):"), page), r, 0);
    f->addWidget(m_cboSegmentCount, r, 1);
    auto* size = new QHBoxLayout;
    size->addWidget(new QLabel(QStringLiteral("Segment Size:"), page));
    size->addWidget(m_lblRecordSpace);
    size->addWidget(new QLabel(QStringLiteral("Mb"), page));
    f->addLayout(size, r++, 2, 1, 2);
    auto* channels = new QFrame(page);
    channels->setFrameShape(QFrame::StyledPanel);
    auto* cl = new QHBoxLayout(channels);
    cl->addWidget(m_lblChannels);
    cl->addWidget(m_cmdChangeLogQuality);
    cl->addWidget(m_cboChannelMode);
    f->addWidget(channels, r++, 0, 1, 4);
    f->setRowStretch(r, 1);
    m_tabs->addTab(page, QStringLiteral("General"));

    connect(m_txtLogName, &QLineEdit::textChanged, this, [this] {
        if (!m_loading)
            m_flags.logNameChanged = true;
        touch();
    });
    m_txtLogName->installEventFilter(this);
    connect(m_txtLogDescription, &QLineEdit::textChanged, this, [this] { touch(); });
    connect(m_cmdChooseLogPath, &QToolButton::clicked, this, [this] { chooseFolder(m_lblLogPath); });
    connect(m_cmdChooseAltCommentLoc, &QToolButton::clicked, this, [this] { chooseFolder(m_lblAltCommentLoc); });
    connect(m_cmdDeleteAltComment, &QToolButton::clicked, this, [this] {
        setPathLabel(m_lblAltCommentLoc, QString());
        m_lblClientAltCommentLoc->clear();
        m_cmdDeleteAltComment->setEnabled(false);
        m_cmdDeleteClientAltComment->setEnabled(false);
    });
    connect(m_cmdChangeLogQuality, &QPushButton::clicked, this, [this] {
        m_channels = m_channels == 2 ? 1 : 2;
        showChannels();
    });
    connect(m_cboSegmentCount, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        segmentChanged();
        touch();
    });
}

void frmLogSettings::buildClientTab()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* frame1 = new QGroupBox(QStringLiteral("Client Access Paths (UNC or mapped network paths)"), page);
    auto* g = new QGridLayout(frame1);
    m_lblClientLogPath = pathLabel(frame1);
    m_lblClientLogPath->setObjectName(QStringLiteral("lblClientLogPath"));
    m_cmdChooseClientPath = browseButton(QStringLiteral("Browse for the Log's Share path"), frame1);
    m_lblClientAltCommentLoc = pathLabel(frame1);
    m_lblClientAltCommentLoc->setObjectName(QStringLiteral("lblClientAltCommentLoc"));
    m_cmdChooseClientAltLoc = browseButton(QStringLiteral("Browse for the Log's Alternate Comment Share Path"), frame1);
    m_cmdDeleteClientAltComment =
        browseButton(QStringLiteral("Delete the Alternate Comment Share path"), frame1, ThemeIcons::kDelete);
    g->addWidget(new QLabel(QStringLiteral("Log Folder:"), frame1), 0, 0);
    g->addWidget(m_lblClientLogPath, 0, 1);
    g->addWidget(m_cmdChooseClientPath, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Alt. Comment Folder:"), frame1), 1, 0);
    g->addWidget(m_lblClientAltCommentLoc, 1, 1);
    g->addWidget(m_cmdChooseClientAltLoc, 1, 2);
    g->addWidget(m_cmdDeleteClientAltComment, 1, 3);
    auto* network = new QGroupBox(page);
    auto* n = new QGridLayout(network);
    m_chkAllowRemote = new QCheckBox(QStringLiteral("Allow the client to change the logging periods"), network);
    m_txtLegalMin = new QLineEdit(network);
    m_txtLegalMin->setObjectName(QStringLiteral("txtLegalMin"));
    m_txtLegalMin->installEventFilter(this);
    m_txtMaxAllowed = new QLineEdit(network);
    m_txtMaxAllowed->setObjectName(QStringLiteral("txtMaxAllowed"));
    n->addWidget(m_chkAllowRemote, 0, 0, 1, 2);
    n->addWidget(new QLabel(QStringLiteral("Minimum required logging period (hours): "), network), 1, 0);
    n->addWidget(m_txtLegalMin, 1, 1);
    n->addWidget(new QLabel(QStringLiteral("Maximum allowed logging period (hours):"), network), 2, 0);
    n->addWidget(m_txtMaxAllowed, 2, 1);
    v->addWidget(frame1);
    v->addWidget(network);
    v->addStretch();
    m_tabs->addTab(page, QStringLiteral("Client Settings"));

    connect(m_chkAllowRemote, &QCheckBox::toggled, this, [this] {
        allowRemoteClicked();
        touch();
    });
    connect(m_txtMaxAllowed, &QLineEdit::textChanged, this, [this] { touch(); });
    connect(m_cmdChooseClientPath, &QToolButton::clicked, this, [this] { chooseFolder(m_lblClientLogPath); });
    connect(m_cmdChooseClientAltLoc, &QToolButton::clicked, this, [this] { chooseFolder(m_lblClientAltCommentLoc); });
    connect(m_cmdDeleteClientAltComment, &QToolButton::clicked, this, [this] {
        m_lblClientAltCommentLoc->clear();
        m_cmdDeleteClientAltComment->setEnabled(false);
    });
}

void frmLogSettings::buildPeriodsTab()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    const char* texts[3] = {
        "'Production' audio is most often used to allow clips from recent shows to be re-broadcast.  Usually it is "
        "stored at a very high quality and so is only kept for short periods of time.",
        "'Standard' audio is for longer term storage while still keeping enough fidelity to allow re-broadcasting.  "
        "A common use is for Transmission Certificates for Advert plays.",
        "'Archive' audio is used for long term storage of material.  It is usually very low fidelity and heavily "
        "compressed to give more hours per GB of disk space."};
    for (int i = 0; i < 3; ++i) {
        m_periodLength[size_t(i)] = new uLogLength(page);
        m_periodLength[size_t(i)]->setObjectName(QStringLiteral("PeriodLength%1").arg(i));
        auto* text = new QLabel(QLatin1String(texts[i]), page);
        text->setWordWrap(true);
        g->addWidget(m_periodLength[size_t(i)], i, 0);
        g->addWidget(text, i, 1);
        connect(m_periodLength[size_t(i)], &uLogLength::GetHourDiskSize, this, [this, i](double& bytes) {
            for (const auto& output : m_periods)
                if (output && output->Period(i))
                    bytes += output->Period(i)->DataSize(1.0f) * 3600.0;
        });
        connect(m_periodLength[size_t(i)], &uLogLength::Change, this, [this] {
            ReCalcTotal();
            if (!m_loading)
                m_flags.periodsChanged = true;
            touch();
        });
    }
    m_cmdDSC = new QPushButton(QStringLiteral("Disk Space Calculator"), page);
    m_cmdDSC->setAutoDefault(false);
    g->addWidget(m_cmdDSC, 3, 0);
    g->setRowStretch(4, 1);
    m_tabs->addTab(page, QStringLiteral("Logging Periods"));
    connect(m_cmdDSC, &QPushButton::clicked, this, &frmLogSettings::openPlanner);
}

void frmLogSettings::buildFormatsTab()
{
    auto* page = new QWidget;
    auto* h = new QHBoxLayout(page);
    m_lstOutputFormats = new QListWidget(page);
    m_lstOutputFormats->setObjectName(QStringLiteral("lstOutputFormats"));
    m_lstOutputFormats->setContextMenuPolicy(Qt::CustomContextMenu);
    h->addWidget(m_lstOutputFormats, 1);
    auto* editors = new QVBoxLayout;
    const char* titles[3] = {"Production Audio", "Standard Audio", "Archive Audio"};
    for (int k = 0; k < 3; ++k) {
        auto* e = new uFormatEditor(page);
        e->setObjectName(QStringLiteral("FormatEditor%1").arg(k));
        // Placed with its stored settings at their defaults: the chooser offers MP3 and WMA, and
        // the delete button works.
        e->ReadProperties({});
        e->setPeriodDescription(QLatin1String(titles[k]));
        e->setLockReason(k == 0 ? QStringLiteral("Locked because Logger running") : QString());
        m_formatEditor[size_t(k)] = e;
        editors->addWidget(e);
        connect(e, &uFormatEditor::FormatChanged, this, [this, k] { formatEditorChanged(k); });
        connect(e, &uFormatEditor::GetNoAudioText, this, [this, k](QString& text) {
            if (k > 0 && !isNoAudio(m_formatEditor[0]->Format()))
                text = QStringLiteral("Delete Audio");
        });
    }
    h->addLayout(editors, 2);
    m_tabs->addTab(page, QStringLiteral("Audio Formats"));

    m_mnuPopupFormatList = new QMenu(this);
    m_mnuPopupFormatList->addAction(QStringLiteral("Edit Format Name"), this, &frmLogSettings::BeginEditFormatName);
    connect(m_lstOutputFormats, &QListWidget::currentRowChanged, this, [this] { showSelectedOutput(); });
    connect(m_lstOutputFormats, &QListWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (auto* item = m_lstOutputFormats->itemAt(p))
            m_lstOutputFormats->setCurrentItem(item);
        m_mnuPopupFormatList->popup(m_lstOutputFormats->viewport()->mapToGlobal(p));
    });
}

void frmLogSettings::buildLinesTab()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* frame = new QGroupBox(QStringLiteral("Select the lines that you want this Logger to use:"), page);
    auto* fl = new QGridLayout(frame);
    m_lstSelectedLogic = new QTreeWidget(frame);
    m_lstSelectedLogic->setObjectName(QStringLiteral("lstSelectedLogic"));
    m_lstSelectedLogic->setHeaderHidden(true);
    m_picNoLogicBlanker = new QLabel(
        QStringLiteral("There are no hardware lines configured!  You can set them up from the Settings > General menu."),
        frame);
    m_picNoLogicBlanker->setObjectName(QStringLiteral("picNoLogicBlanker"));
    m_picNoLogicBlanker->setWordWrap(true);
    m_picNoLogicBlanker->setAlignment(Qt::AlignCenter);
    m_picNoLogicBlanker->setAutoFillBackground(true);
    fl->addWidget(m_lstSelectedLogic, 0, 0);
    fl->addWidget(m_picNoLogicBlanker, 0, 0);   // over the list
    m_picNoLogicBlanker->hide();
    v->addWidget(frame);
    m_tabs->addTab(page, QStringLiteral("Hardware Lines"));
}

void frmLogSettings::buildSilenceTab()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    m_chkUseSD = new QCheckBox(QStringLiteral("Activate Silence Detection"), page);
    m_cboSilenceMode = new QComboBox(page);
    m_cboSilenceMode->setObjectName(QStringLiteral("cboSilenceMode"));
    m_cboSilenceMode->addItems({QStringLiteral("Mark when both channels are silent"),
                                QStringLiteral("Mark when at least one channel is silent"),
                                QStringLiteral("Mark left and right channels separately")});
    m_sldVolThreshold = new QSlider(Qt::Horizontal, page);
    m_sldVolThreshold->setRange(0, 100);
    m_txtPeriod = new QLineEdit(page);
    m_txtPeriod->setObjectName(QStringLiteral("txtPeriod"));
    m_chkSilenceAlarm = new QCheckBox(QStringLiteral("Silence Alarm"), page);
    m_chkAdminMail = new QCheckBox(QStringLiteral("Send email reports to the admin list"), page);
    m_chkPersonMail = new QCheckBox(QStringLiteral("Send email to this address:"), page);
    m_txtEmailAddress = new QLineEdit(page);
    m_txtEmailAddress->setObjectName(QStringLiteral("txtEmailAddress"));
    m_chkSilAlarmHW = new QCheckBox(QStringLiteral("Pulse hardware line after"), page);
    m_txtHWLinePeriod = new QLineEdit(page);
    m_txtHWLinePeriod->setObjectName(QStringLiteral("txtHWLinePeriod"));

    g->addWidget(m_chkUseSD, 0, 0, 1, 3);
    g->addWidget(m_cboSilenceMode, 1, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Volume Threshold (%)"), page), 2, 0);
    g->addWidget(m_sldVolThreshold, 2, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Begin marking silence after"), page), 3, 0);
    g->addWidget(m_txtPeriod, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("seconds"), page), 3, 2);
    auto* alarm = new QGroupBox(page);
    auto* a = new QGridLayout(alarm);
    a->addWidget(m_chkSilenceAlarm, 0, 0, 1, 3);
    a->addWidget(m_chkAdminMail, 1, 0, 1, 3);
    a->addWidget(m_chkPersonMail, 2, 0);
    a->addWidget(m_txtEmailAddress, 2, 1, 1, 2);
    a->addWidget(m_chkSilAlarmHW, 3, 0);
    a->addWidget(m_txtHWLinePeriod, 3, 1);
    a->addWidget(new QLabel(QStringLiteral("seconds"), alarm), 3, 2);
    g->addWidget(alarm, 4, 0, 1, 3);
    g->setRowStretch(5, 1);
    m_tabs->addTab(page, QStringLiteral("Silence Detector"));

    connect(m_chkUseSD, &QCheckBox::toggled, this, &frmLogSettings::useSDClicked);
    connect(m_chkSilenceAlarm, &QCheckBox::toggled, this, &frmLogSettings::silenceAlarmClicked);
    connect(m_chkAdminMail, &QCheckBox::toggled, this, &frmLogSettings::adminMailClicked);
    connect(m_chkPersonMail, &QCheckBox::toggled, this, &frmLogSettings::personMailClicked);
    connect(m_chkSilAlarmHW, &QCheckBox::toggled, this, &frmLogSettings::silAlarmHWClicked);
    connect(m_txtPeriod, &QLineEdit::textChanged, this, [this] { touch(); });
    m_txtPeriod->installEventFilter(this);
    m_txtHWLinePeriod->installEventFilter(this);
}

void frmLogSettings::buildZirTab()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* server = new QGroupBox(page);
    auto* g = new QGridLayout(server);
    m_chkZIREnable = new QCheckBox(QStringLiteral("Enable ZIR Logging"), server);
    m_txtServiceName = new QLineEdit(server);
    m_txtServiceName->setObjectName(QStringLiteral("txtServiceName"));
    m_txtServicePass = new QLineEdit(server);
    m_txtServicePass->setObjectName(QStringLiteral("txtServicePass"));
    m_txtServicePass->setEchoMode(QLineEdit::Password);
    auto* ext = new QGroupBox(server);
    auto* e = new QGridLayout(ext);
    m_chkPassThru = new QCheckBox(QStringLiteral("Pass ZIR through to external server"), ext);
    m_txtIPAddr = new QLineEdit(ext);
    m_txtIPAddr->setObjectName(QStringLiteral("txtIPAddr"));
    m_txtBounceServiceName = new QLineEdit(ext);
    m_txtBounceServiceName->setObjectName(QStringLiteral("txtBounceServiceName"));
    m_txtBounceServicePass = new QLineEdit(ext);
    m_txtBounceServicePass->setObjectName(QStringLiteral("txtBounceServicePass"));
    m_txtBounceServicePass->setEchoMode(QLineEdit::Password);
    g->addWidget(m_chkZIREnable, 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Service Name:"), server), 1, 0);
    g->addWidget(m_txtServiceName, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Service Password:"), server), 2, 0);
    g->addWidget(m_txtServicePass, 2, 1);
    e->addWidget(m_chkPassThru, 0, 0, 1, 2);
    e->addWidget(new QLabel(QStringLiteral("IP Address"), ext), 1, 0);
    e->addWidget(m_txtIPAddr, 1, 1);
    e->addWidget(new QLabel(QStringLiteral("Service Name"), ext), 2, 0);
    e->addWidget(m_txtBounceServiceName, 2, 1);
    e->addWidget(new QLabel(QStringLiteral("Service Password"), ext), 3, 0);
    e->addWidget(m_txtBounceServicePass, 3, 1);
    g->addWidget(ext, 3, 0, 1, 2);
    v->addWidget(server);
    v->addStretch();
    m_tabs->addTab(page, QStringLiteral("ZIR"));
    connect(m_chkZIREnable, &QCheckBox::toggled, this, [this] {
        zirEnableClicked();
        touch();
    });
    connect(m_chkPassThru, &QCheckBox::toggled, this, [this] {
        passThruClicked();
        touch();
    });
    connect(m_txtBounceServiceName, &QLineEdit::textChanged, this, [this] { touch(); });
    connect(m_txtBounceServicePass, &QLineEdit::textChanged, this, [this] { touch(); });
}

void frmLogSettings::buildSerialTab()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* frame = new QGroupBox(QStringLiteral("Select the Serial Sources that you want this Logger to use:"), page);
    auto* fl = new QVBoxLayout(frame);
    m_grdSerial = new QTableWidget(0, 3, frame);
    m_grdSerial->setObjectName(QStringLiteral("grdSerial"));
    m_grdSerial->setHorizontalHeaderLabels({kCheckMark, QStringLiteral("Source Name"),
                                            QStringLiteral("Service ID Tags to log")});
    m_grdSerial->verticalHeader()->hide();
    m_grdSerial->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grdSerial->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grdSerial->horizontalHeader()->setStretchLastSection(true);
    m_grdSerial->setColumnWidth(0, 24);
    m_grdSerial->setColumnWidth(1, 160);
    fl->addWidget(m_grdSerial);
    v->addWidget(frame);
    m_tabs->addTab(page, QStringLiteral("Serial Sources"));
    connect(m_grdSerial, &QTableWidget::cellClicked, this, &frmLogSettings::serialCellClicked);
}

void frmLogSettings::buildLists()
{
    for (const auto& c : LogSettingsLoader::SegmentChoices())
        m_cboSegmentCount->addItem(QLatin1String(c.text), c.segments);
    m_cboSegmentCount->setCurrentIndex(-1);
    m_cboSoundCard->addItem(QStringLiteral("No card assigned"));
    const QStringList cards = m_host.WaveInDeviceNames();
    if (cards.isEmpty())
        m_cboSoundCard->setEnabled(false);
    for (int n = 1; n <= cards.size(); ++n)
        m_cboSoundCard->addItem(QStringLiteral("%1 (%2)").arg(n).arg(cards[n - 1]));

    m_lstSelectedLogic->clear();
    m_logicTop = new QTreeWidgetItem(m_lstSelectedLogic, {QStringLiteral("Select Hardware Lines to Log")});
    m_logicTop->setData(0, Qt::UserRole, QStringLiteral("TOP"));
    for (const auto& line : LogSettingsLoader::OfferedLines()) {
        auto* item = new QTreeWidgetItem(m_logicTop, {line.description});
        item->setData(0, Qt::UserRole, QString::number(line.number));
        item->setCheckState(0, Qt::Unchecked);
    }
    m_logicTop->setExpanded(true);
    const bool none = m_logicTop->childCount() == 0;
    m_picNoLogicBlanker->setVisible(none);
    if (none)
        m_picNoLogicBlanker->raise();

    const QStringList sources = m_host.SerialSourceNames();
    m_grdSerial->setRowCount(int(sources.size()));
    for (int r = 0; r < sources.size(); ++r) {
        auto* mark = new QTableWidgetItem;
        mark->setTextAlignment(Qt::AlignCenter);
        mark->setBackground(kUnusedColour);
        m_grdSerial->setItem(r, 0, mark);
        m_grdSerial->setItem(r, 1, new QTableWidgetItem(sources[r]));
        m_grdSerial->setItem(r, 2, new QTableWidgetItem);
    }
}

// ---- loading ----

void frmLogSettings::setlogNum(qint16 value)
{
    if (value < 1 || value > m_host.GetLogCount())
        throw RaisedError(errLogIndex, QStringLiteral("frmLogSettings.LogIndex(Let)"),
                          QStringLiteral("The specified log index is out of range (") + QString::number(value) +
                              QLatin1Char(')'));
    m_logNum = value;
}

void frmLogSettings::LoadLog()
{
    m_loaded = true;
    if (m_logNum < 1 || m_logNum > m_host.GetLogCount())
        return;
    CLogRecorder* recorder = m_host.GetLogRecorder(m_logNum);
    if (!recorder || !recorder->Log() || !recorder->Stream())
        return;
    CLog& log = *recorder->Log();
    const CStream& stream = *recorder->Stream();
    m_loading = true;
    std::vector<LogSettingsLoader::OfferedLine> offered;
    for (int i = 0; m_logicTop && i < m_logicTop->childCount(); ++i)
        offered.push_back({m_logicTop->child(i)->data(0, Qt::UserRole).toString().toInt(), QString()});
    const QStringList sources = m_host.SerialSourceNames();
    const LogSettingsValues v =
        LogSettingsLoader::FromLog(log, stream, offered, int(sources.size()), sources, m_periods);
    for (int i = 0; i < m_logicTop->childCount(); ++i)
        m_logicTop->child(i)->setCheckState(0, v.lines[size_t(i)].ticked ? Qt::Checked : Qt::Unchecked);
    m_cmdDeleteAltComment->setEnabled(!stream.AltCommentsPath.trimmed().isEmpty());
    m_cmdDeleteClientAltComment->setEnabled(!log.AltCommentLoc().trimmed().isEmpty());
    if (stream.Running) {
        DisableTab(0);
        DisableTab(3);
    }
    m_lstOutputFormats->clear();
    for (const auto& output : m_periods)
        m_lstOutputFormats->addItem(output->FormatName());
    m_lstOutputFormats->setCurrentRow(0);
    m_cboSoundCard->setCurrentIndex(std::clamp(v.soundCardIndex, 0, m_cboSoundCard->count() - 1));
    m_cboChannelMode->setCurrentIndex(v.channelMode);
    m_channels = v.channels;
    showChannels();
    m_cboSegmentCount->setCurrentIndex(LogSettingsLoader::SegmentChoiceIndex(log.NumLogSegmentsPerHour()));
    for (int i = 0; i < 3; ++i)
        m_periodLength[size_t(i)]->setValue(float(v.periodLength[size_t(i)]));
    m_chkAllowRemote->setChecked(v.allowRemote);
    allowRemoteClicked();
    m_txtLegalMin->setText(v.legalMin);
    m_txtMaxAllowed->setText(v.maxAllowed);
    m_txtLogName->setText(v.logName);
    setPathLabel(m_lblLogPath, v.logPath);
    setPathLabel(m_lblClientLogPath, v.clientLogPath);
    setPathLabel(m_lblAltCommentLoc, v.altCommentLoc);
    m_lblClientAltCommentLoc->setText(v.clientAltCommentLoc);
    ProcessorActivity(m_host.ActiveLogNumber());   // after the folder labels it reads
    m_txtLogDescription->setText(v.description);
    m_txtServiceName->setText(v.serviceName);
    m_txtServicePass->setText(v.servicePass);
    m_txtIPAddr->setText(v.ipAddr);
    m_txtBounceServiceName->setText(v.bounceServiceName);
    m_txtBounceServicePass->setText(v.bounceServicePass);
    m_chkPassThru->setChecked(v.passThru);
    m_chkZIREnable->setChecked(v.zirEnable);
    zirEnableClicked();
    m_chkAdminMail->setChecked(v.adminMail);
    m_chkPersonMail->setChecked(v.personMail);
    m_txtEmailAddress->setText(v.emailAddress);
    m_txtHWLinePeriod->setText(v.hwLinePeriod);
    m_chkSilAlarmHW->setChecked(v.silAlarmHW);
    m_chkSilenceAlarm->setChecked(v.silenceAlarm);
    m_txtPeriod->setText(v.silencePeriod);
    m_sldVolThreshold->setValue(v.threshold);
    m_cboSilenceMode->setCurrentIndex(v.silenceMode);
    m_chkUseSD->setChecked(v.useSD);
    useSDClicked();
    for (int r = 0; r < m_grdSerial->rowCount() && r < int(v.serialRows.size()); ++r) {
        if (r < log.SerialCount()) {
            SetSerialRow(v.serialRows[size_t(r)].logged, r + 1);
            m_grdSerial->item(r, 2)->setText(v.serialRows[size_t(r)].tags);
        }
    }
    segmentChanged();
    m_flags = LogSettingsValues();
    m_loading = false;
    m_tabs->setCurrentIndex(0);
}

// The dialog is at least as wide as the tab strip with every caption whole (never below 780).
void frmLogSettings::fitTabs()
{
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    setMinimumWidth(qMax(780, m_tabs->tabBar()->sizeHint().width() + margins.left() + margins.right() + 4));
}

void frmLogSettings::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_tabs)
        fitTabs();
}

void frmLogSettings::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        LoadLog();
    QDialog::showEvent(event);
}

void frmLogSettings::showChannels()
{
    m_lblChannels->setText(m_channels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    m_cboChannelMode->setEnabled(m_channels == 1);
}

void frmLogSettings::setPathLabel(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    if (m_loading)
        return;
    if (label == m_lblLogPath) {
        m_flags.logPathChanged = true;
        touch();
    } else if (label == m_lblClientLogPath) {
        m_flags.clientPathChanged = true;
        touch();
    } else if (label == m_lblAltCommentLoc) {
        m_flags.altCommentChanged = true;
    }
}

// ---- locks ----

void frmLogSettings::DisableTab(qint16 tab)
{
    if (tab < 0 || tab >= m_tabs->count())
        return;
    if (tab == 0) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_cboChannelMode, m_cboSegmentCount, m_lblLogPath,
                                                          m_cmdChooseLogPath, m_lblAltCommentLoc,
                                                          m_cmdChooseAltCommentLoc, m_cmdDeleteAltComment})
            w->setEnabled(false);
        m_label30->setEnabled(false);
        m_lblAltCommentLocDesc->setEnabled(false);
    } else if (tab == 3) {
        m_formatEditor[0]->setLocked(true);
    }
}

void frmLogSettings::EnableTab(qint16 tab)
{
    if (tab < 0 || tab >= m_tabs->count())
        return;
    if (tab == 0) {
        CLogRecorder* recorder = m_host.GetLogRecorder(m_logNum);
        const int channels = recorder && recorder->Stream() ? recorder->Stream()->Channels() : m_channels;
        m_cboChannelMode->setEnabled(channels == 1);
        for (QWidget* w : std::initializer_list<QWidget*>{m_cboSegmentCount, m_lblLogPath, m_cmdChooseLogPath,
                                                          m_lblAltCommentLoc, m_cmdChooseAltCommentLoc})
            w->setEnabled(true);
        m_label30->setEnabled(true);
        m_lblAltCommentLocDesc->setEnabled(true);
        m_cmdDeleteAltComment->setEnabled(!m_lblAltCommentLoc->text().trimmed().isEmpty());
    } else if (tab == 3) {
        m_formatEditor[0]->setLocked(false);
    }
}

void frmLogSettings::ProcessorActivity(int activeLogNumber)
{
    CLogRecorder* recorder = m_host.GetLogRecorder(m_logNum);
    const bool running = recorder && recorder->Stream() && recorder->Stream()->Running;
    const bool active = activeLogNumber != 0 && activeLogNumber == m_logNum;
    const bool locked = running || active;
    m_cmdChooseLogPath->setEnabled(!locked);
    m_label30->setEnabled(!locked);
    // The folders the log processor works in are greyed while it is on this log; once it has gone
    // (idle, or on another log) a log that does not record gets them back. A recording log keeps
    // them as its recording lock left them.
    if (active || !running) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_lblLogPath, m_lblAltCommentLoc, m_lblAltCommentLocDesc,
                                                          m_cmdChooseAltCommentLoc})
            w->setEnabled(!active);
        m_cmdDeleteAltComment->setEnabled(!active && !m_lblAltCommentLoc->text().trimmed().isEmpty());
    }
}

// ---- general, client, periods ----

void frmLogSettings::chooseFolder(QLabel* target)
{
    struct Choice {
        const char* prompt;
        QString start;
    };
    Choice c{"", QString()};
    if (target == m_lblLogPath) {
        c = {"Select a new log folder", m_lblLogPath->text()};
    } else if (target == m_lblAltCommentLoc) {
        c = {"Choose the alternate comment location",
             m_lblAltCommentLoc->text().isEmpty() ? FileSystem::ParentFolder(m_lblLogPath->text())
                                                  : m_lblAltCommentLoc->text()};
    } else if (target == m_lblClientLogPath) {
        c = {"Choose the publicly accessible path to the log location", m_lblClientLogPath->text()};
    } else {
        c = {"Choose the publicly accessible path to the alternate comment location",
             m_lblClientAltCommentLoc->text().isEmpty() ? QStringLiteral("\\\\") + SystemInformation::ComputerName()
                                                        : m_lblClientAltCommentLoc->text()};
    }
    const QString folder = ShellDialogs::BrowseForFolder(this, QLatin1String(c.prompt), c.start);
    if (folder.isEmpty())
        return;
    if (target == m_lblClientLogPath) {
        CLogRecorder* recorder = m_host.GetLogRecorder(m_logNum);
        const QString guid = recorder && recorder->Log() ? recorder->Log()->GUID() : QString();
        const QString found = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("GUID"), QString(),
                                                            CLog::SettingsFilePath(folder));
        if (found != guid &&
            Message(QStringLiteral("The specified path does not contain this log!\r\nAre you sure you want to continue?"),
                    vbYesNo | vbExclamation) != vbYes)
            return;
        setPathLabel(m_lblClientLogPath, folder);
    } else if (target == m_lblAltCommentLoc) {
        setPathLabel(m_lblAltCommentLoc, folder);
        if (m_lblClientAltCommentLoc->text().isEmpty())
            m_lblClientAltCommentLoc->setText(QStringLiteral("\\\\") + SystemInformation::ComputerName() +
                                              QStringLiteral("\\Arvo Comments\\") + FileSystem::FileNameOf(folder));
        m_cmdDeleteAltComment->setEnabled(true);
    } else if (target == m_lblClientAltCommentLoc) {
        m_lblClientAltCommentLoc->setText(folder);
        m_cmdDeleteClientAltComment->setEnabled(true);
    } else {
        setPathLabel(target, folder);
    }
}

void frmLogSettings::allowRemoteClicked()
{
    m_txtLegalMin->setEnabled(m_chkAllowRemote->isChecked());
    m_txtMaxAllowed->setEnabled(m_chkAllowRemote->isChecked());
}

void frmLogSettings::segmentChanged()
{
    const int index = m_cboSegmentCount->currentIndex();
    if (index < 0) {
        m_lblRecordSpace->clear();
    } else {
        const int n = m_cboSegmentCount->itemData(index).toInt();
        const float minutes = 60.0f / float(n);
        double bytes = 0;
        for (const auto& output : m_periods)
            if (output && output->Period(0))
                bytes += output->Period(0)->DataSize(minutes * 60.0f);
        m_lblRecordSpace->setText(QLocale().toString(bytes / 1048576.0, 'f', 2));
    }
    ReCalcTotal();
}

void frmLogSettings::ReCalcTotal()
{
    double bytes = 0;
    float days = 0;
    for (const auto* p : m_periodLength) {
        bytes += p->DiskSize();
        days += p->Value();
    }
    // The three periods only: the segment size is a megabyte figure and does not belong in a byte sum.
    m_lblTotalSpcMB->setText(GeneralUtilities::FormatByteSize(bytes, 5, 2));
    m_lblTotalLoggingPeriod->setText(QLocale().toString(double(days) / 24.0, 'f', 2));
}

void frmLogSettings::openPlanner()
{
    // Closing the planner unloads it, so every use starts from an empty one.
    auto* window = new frmDiskSpaceCalc;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    m_frmDSC = window;
    connect(window, &frmDiskSpaceCalc::SaveLog, this, [this](CLog& log) {
        if (log.logNum() != m_logNum)
            return;
        m_periodLength[0]->setValue(float(log.StandardHours()));
        m_periodLength[1]->setValue(float(log.ArchiveHours() - log.StandardHours()));
        m_periodLength[2]->setValue(float(log.DeleteHours() - log.ArchiveHours()));
    });
    uDiskSpaceCalc* planner = window->uDiskSpaceCalc1();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<std::shared_ptr<CLog>> copies;
    for (int k = 1; k <= m_host.GetLogCount(); ++k) {
        CLogRecorder* recorder = m_host.GetLogRecorder(k);
        if (!recorder || !recorder->Log() || !recorder->Stream())
            continue;
        if (k == m_logNum) {
            auto copy = recorder->Log()->Copy(0);
            copy->setlogNum(qint16(k));
            const auto ends = ApplyRules::PeriodEnds({m_periodLength[0]->Value(), m_periodLength[1]->Value(),
                                                      m_periodLength[2]->Value()});
            copy->setStandardHours(ends[0]);
            copy->setArchiveHours(ends[1]);
            copy->setDeleteHours(ends[2]);
            planner->AddLog(recorder->Stream()->LogPath(), *copy);
            copies.push_back(copy);
        } else {
            planner->AddLog(recorder->Stream()->LogPath(), *recorder->Log());
        }
    }
    planner->setEditableLog(m_logNum);
    planner->setOtherLogsLocked(true);
    QApplication::restoreOverrideCursor();
    if (s_plannerRunner) {
        s_plannerRunner(*window);
        return;
    }
    QEventLoop loop;
    connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    loop.exec();
}

std::function<void(frmDiskSpaceCalc&)> frmLogSettings::s_plannerRunner;

void frmLogSettings::setPlannerRunner(std::function<void(frmDiskSpaceCalc&)> runner)
{
    s_plannerRunner = std::move(runner);
}

// ---- formats ----

void frmLogSettings::showSelectedOutput()
{
    const int row = m_lstOutputFormats->currentRow();
    if (row < 0 || row >= int(m_periods.size()))
        return;
    for (int p = 0; p < 3; ++p)
        m_formatEditor[size_t(p)]->setFormat(m_periods[size_t(row)]->Period(p));
}

void frmLogSettings::formatEditorChanged(int k)
{
    const int row = m_lstOutputFormats->currentRow();
    if (row < 0 || row >= int(m_periods.size()))
        return;
    const auto& output = m_periods[size_t(row)];
    const bool none = isNoAudio(m_formatEditor[size_t(k)]->Format());
    for (int p = k + 1; p <= 2; ++p) {
        if (none) {
            const QSignalBlocker block(m_formatEditor[size_t(p)]);
            m_formatEditor[size_t(p)]->setFormat(AVAudio::ChooseAudioClass(-1));
            output->setPeriod(p, AVAudio::ChooseAudioClass(-1));
            m_formatEditor[size_t(p)]->setLocked(true);
        } else {
            m_formatEditor[size_t(p)]->setLocked(false);
        }
    }
    if (m_formatEditor[size_t(k)]->Format())
        output->setPeriod(k, m_formatEditor[size_t(k)]->Format());
    for (int p = 0; p < 3; ++p) {
        if (p != k)
            m_formatEditor[size_t(p)]->RefreshDisplay();
        m_periodLength[size_t(p)]->RefreshDisplay();
    }
    segmentChanged();
}

// ---- silence and DLS ----

void frmLogSettings::useSDClicked()
{
    const bool on = m_chkUseSD->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{m_cboSilenceMode, m_sldVolThreshold, m_txtPeriod,
                                                      m_chkSilenceAlarm})
        w->setEnabled(on);
    silenceAlarmClicked();
}

void frmLogSettings::silenceAlarmClicked()
{
    const bool on = m_chkSilenceAlarm->isChecked() && m_chkSilenceAlarm->isEnabled();
    m_chkSilAlarmHW->setEnabled(on);
    m_chkAdminMail->setEnabled(on);
    m_chkPersonMail->setEnabled(on);
    personMailClicked();
    silAlarmHWClicked();
}

void frmLogSettings::adminMailClicked()
{
    if (!m_chkAdminMail->isChecked())
        return;
    const CEmailSettings* mail = m_host.EmailSettings();
    if (!mail || mail->CheckSettings() != 3) {
        Message(QStringLiteral("You can not enable Silence emails because there is no email server configured!\r\n"
                               "Go to the General option in the Settings Menu to setup an email server."),
                vbOKOnly | vbExclamation);
        m_chkAdminMail->setChecked(false);
    }
}

void frmLogSettings::personMailClicked()
{
    if (m_chkPersonMail->isChecked()) {
        const CEmailSettings* mail = m_host.EmailSettings();
        if (!mail || mail->CheckSettings() == 0) {
            Message(QStringLiteral("You can not enable Silence emails because there is no email server configured!\r\n"
                                   "Go to the General option in the Settings Menu to setup an email server."),
                    vbOKOnly | vbExclamation);
            const QSignalBlocker block(m_chkPersonMail);
            m_chkPersonMail->setChecked(false);
        }
    }
    m_txtEmailAddress->setEnabled(m_chkPersonMail->isChecked() && m_chkPersonMail->isEnabled());
}

void frmLogSettings::silAlarmHWClicked()
{
    m_txtHWLinePeriod->setEnabled(m_chkSilAlarmHW->isChecked() && m_chkSilAlarmHW->isEnabled());
}

void frmLogSettings::zirEnableClicked()
{
    const bool on = m_chkZIREnable->isChecked();
    m_txtServiceName->setEnabled(on);
    m_txtServicePass->setEnabled(on);
    m_chkPassThru->setEnabled(on);
    passThruClicked();
}

void frmLogSettings::passThruClicked()
{
    const bool on = m_chkPassThru->isChecked() && m_chkPassThru->isEnabled();
    m_txtIPAddr->setEnabled(on);
    m_txtBounceServiceName->setEnabled(on);
    m_txtBounceServicePass->setEnabled(on);
}

bool frmLogSettings::ValidatePeriod()
{
    // Stored in tenths: below 0.1 s would be stored as nothing.
    const double seconds = leadingNumber(m_txtPeriod->text());
    if (seconds >= 0.1 && seconds <= 60)
        return true;
    MsgBox(QStringLiteral("You must enter a number between 0.1 and 60"), vbOKOnly | vbInformation,
           QStringLiteral("Silence Detection Period"));
    return false;
}

bool frmLogSettings::ValidateHWLinePeriod()
{
    const double seconds = leadingNumber(m_txtHWLinePeriod->text());
    if (seconds > 0 && seconds <= 3600)
        return true;
    MsgBox(QStringLiteral("You must enter a number between 1 and 3600"), vbOKOnly | vbInformation,
           QStringLiteral("Silence Alarm Hardware Pulse"));
    return false;
}

// ---- in-place editing and the serial grid ----

void frmLogSettings::BeginEditFormatName()
{
    const int k = m_lstOutputFormats->currentRow();
    if (k < 0)
        return;
    const QRect line = m_lstOutputFormats->visualItemRect(m_lstOutputFormats->item(k));
    const QPoint topLeft = m_lstOutputFormats->viewport()->mapTo(this, line.topLeft());
    m_txtInput->setGeometry(QRect(topLeft, QSize(m_lstOutputFormats->viewport()->width(), line.height() + 4)));
    m_editIndex = k;
    m_txtInput->setText(m_lstOutputFormats->item(k)->text());
    m_txtInput->selectAll();
    m_editTarget = m_lstOutputFormats;
    m_editOpen = true;
    m_cmdOK->setDefault(false);
    m_txtInput->show();
    m_txtInput->raise();
    m_txtInput->setFocus();
}

void frmLogSettings::EndEditCommit()
{
    if (!m_editOpen)
        return;
    const QString text = m_txtInput->text();
    if (m_editTarget == m_lstOutputFormats && m_editIndex >= 0 && m_editIndex < int(m_periods.size())) {
        m_lstOutputFormats->item(m_editIndex)->setText(text);
        m_periods[size_t(m_editIndex)]->setFormatName(text);
    } else if (m_editTarget == m_grdSerial && m_editRow >= 0 && m_editRow < m_grdSerial->rowCount()) {
        m_grdSerial->item(m_editRow, 2)->setText(text);
    }
    EndEdit();
}

void frmLogSettings::EndEdit()
{
    m_editOpen = false;   // before hiding: the focus loss that follows copies nothing
    m_txtInput->hide();
    m_cmdOK->setDefault(true);
}

void frmLogSettings::SetSerialRow(bool used, int row)
{
    // Rows count from 1 as the grid's data rows; -1 is the current row.
    int r = m_grdSerial->currentRow();
    if (row > 0 && row <= m_grdSerial->rowCount())
        r = row - 1;
    if (r < 0 || r >= m_grdSerial->rowCount())
        return;
    QTableWidgetItem* mark = m_grdSerial->item(r, 0);
    mark->setText(used ? kCheckMark : QString());
    mark->setBackground(used ? kUsedColour : kUnusedColour);
}

void frmLogSettings::serialCellClicked(int row, int column)
{
    if (row < 0)
        return;
    if (column == 0) {
        SetSerialRow(m_grdSerial->item(row, 0)->text().isEmpty(), row + 1);
    } else if (column == 2) {
        m_editRow = row;
        m_txtInput->setText(m_grdSerial->item(row, 2)->text().trimmed());
        m_txtInput->selectAll();
        const QRect cell = m_grdSerial->visualItemRect(m_grdSerial->item(row, 2));
        const QPoint topLeft = m_grdSerial->viewport()->mapTo(this, cell.topLeft());
        m_txtInput->setGeometry(QRect(topLeft, QSize(cell.width() - 1, cell.height() - 1)));
        m_editTarget = m_grdSerial;
        m_editOpen = true;
        m_cmdOK->setDefault(false);
        m_txtInput->show();
        m_txtInput->raise();
        m_txtInput->setFocus();
    }
}

bool frmLogSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtInput) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                EndEditCommit();
                return true;   // Enter belongs to the editor, never to OK
            }
            if (key->key() == Qt::Key_Escape) {
                EndEdit();
                return true;   // and Escape never to Cancel
            }
        } else if (event->type() == QEvent::FocusOut && m_editOpen) {
            EndEditCommit();
        }
    } else if (watched == m_txtLogName) {
        if (event->type() == QEvent::FocusIn) {
            m_oldLogName = m_txtLogName->text();
        } else if (event->type() == QEvent::FocusOut) {
            if (m_txtServiceName->text() == m_oldLogName && m_txtLogName->text() != m_oldLogName)
                m_txtServiceName->setText(m_txtLogName->text());
        }
    } else if (watched == m_txtLegalMin && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString t = key->text();
        const bool printable = !t.isEmpty() && t.at(0).unicode() >= 0x20;
        if (printable && !(t.size() == 1 && t.at(0).isDigit()))
            return true;   // digits and editing keys only
    } else if ((watched == m_txtPeriod || watched == m_txtHWLinePeriod) && event->type() == QEvent::FocusOut) {
        auto* box = static_cast<QLineEdit*>(watched);
        const bool ok = box == m_txtPeriod ? ValidatePeriod() : ValidateHWLinePeriod();
        if (!ok) {
            m_refusedFocusTarget = QApplication::focusWidget();
            QMetaObject::invokeMethod(box, [box] { box->setFocus(); }, Qt::QueuedConnection);
        }
    } else if ((watched == m_txtPeriod || watched == m_txtHWLinePeriod) && event->type() == QEvent::FocusIn) {
        m_refusedFocusTarget = nullptr;
    } else if ((watched == m_cmdOK || watched == m_cmdApply) && watched == m_refusedFocusTarget &&
               event->type() == QEvent::MouseButtonPress) {
        // The focus reached the button with this press, after the box refused to let it go.
        m_refusedFocusTarget = nullptr;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- values and Apply ----

LogSettingsValues frmLogSettings::CollectValues() const
{
    LogSettingsValues v = m_flags;
    v.logNum = m_logNum;
    v.logName = m_txtLogName->text();
    v.description = m_txtLogDescription->text();
    v.logPath = m_lblLogPath->text();
    v.soundCardIndex = std::max(0, m_cboSoundCard->currentIndex());
    v.channelMode = std::max(0, m_cboChannelMode->currentIndex());
    v.channels = qint16(m_channels);
    v.segmentsPerHour = m_cboSegmentCount->currentIndex() < 0 ? 0 : m_cboSegmentCount->currentData().toInt();
    v.clientLogPath = m_lblClientLogPath->text();
    v.altCommentLoc = m_lblAltCommentLoc->text();
    v.clientAltCommentLoc = m_lblClientAltCommentLoc->text();
    v.allowRemote = m_chkAllowRemote->isChecked();
    v.legalMin = m_txtLegalMin->text();
    v.maxAllowed = m_txtMaxAllowed->text();
    for (int i = 0; i < 3; ++i)
        v.periodLength[size_t(i)] = double(m_periodLength[size_t(i)]->Value());
    v.lines.clear();
    for (int i = 0; m_logicTop && i < m_logicTop->childCount(); ++i)
        v.lines.push_back({m_logicTop->child(i)->data(0, Qt::UserRole).toString().toInt(),
                           m_logicTop->child(i)->checkState(0) == Qt::Checked});
    v.useSD = m_chkUseSD->isChecked();
    v.threshold = m_sldVolThreshold->value();
    v.silenceMode = m_cboSilenceMode->currentIndex();
    v.silencePeriod = m_txtPeriod->text();
    v.silenceAlarm = m_chkSilenceAlarm->isChecked();
    v.silAlarmHW = m_chkSilAlarmHW->isChecked();
    v.hwLinePeriod = m_txtHWLinePeriod->text();
    v.emailAddressEnabled = m_txtEmailAddress->isEnabled();
    v.emailAddress = m_txtEmailAddress->text();
    v.adminMail = m_chkAdminMail->isChecked();
    v.personMail = m_chkPersonMail->isChecked();
    v.zirEnable = m_chkZIREnable->isChecked();
    v.serviceName = m_txtServiceName->text();
    v.servicePass = m_txtServicePass->text();
    v.passThru = m_chkPassThru->isChecked();
    v.ipAddr = m_txtIPAddr->text();
    v.bounceServiceName = m_txtBounceServiceName->text();
    v.bounceServicePass = m_txtBounceServicePass->text();
    v.serialRows.clear();
    for (int r = 0; r < m_grdSerial->rowCount(); ++r)
        v.serialRows.push_back({!m_grdSerial->item(r, 0)->text().isEmpty(), m_grdSerial->item(r, 1)->text(),
                                m_grdSerial->item(r, 2)->text()});
    return v;
}

bool frmLogSettings::Apply()
{
    touch();
    LogSettingsValues v = CollectValues();
    LogSettingsApply apply(m_host, *this);
    const bool done = apply.Run(v, m_periods);
    // What a run may change in the dialog: the admin report unticked, the computed client folder, the flags.
    {
        const QSignalBlocker block(m_chkAdminMail);
        m_chkAdminMail->setChecked(v.adminMail);
    }
    m_loading = true;
    setPathLabel(m_lblClientLogPath, v.clientLogPath);
    m_loading = false;
    m_flags.logPathChanged = v.logPathChanged;
    m_flags.logNameChanged = v.logNameChanged;
    m_flags.clientPathChanged = v.clientPathChanged;
    m_flags.altCommentChanged = v.altCommentChanged;
    if (done) {
        CLogRecorder* recorder = m_host.GetLogRecorder(m_logNum);
        if (recorder && recorder->Log())
            m_lblClientAltCommentLoc->setText(recorder->Log()->AltCommentLoc());
        showSelectedOutput();   // the editors show the fresh working copies
    } else {
        m_applyTag = QStringLiteral("1");
    }
    return done;
}

QString frmLogSettings::applyTag() const
{
    return m_applyTag;
}

void frmLogSettings::okClicked()
{
    bool cancel = false;
    if (m_chkSilAlarmHW->isChecked() && !ValidateHWLinePeriod())
        cancel = true;
    if (m_chkUseSD->isChecked() && !ValidatePeriod())
        cancel = true;
    if (cancel)
        return;
    m_applyTag = QStringLiteral("0");
    Apply();
    if (m_applyTag == QLatin1String("1"))
        return;
    touch();
    accept();
}

void frmLogSettings::cancelClicked()
{
    touch();
    m_host.SetCancelAction(true);
    reject();
}

void frmLogSettings::closeEvent(QCloseEvent* event)
{
    // The close box is Cancel: a new log's caller must not take it for an Apply.
    m_host.SetCancelAction(true);
    QDialog::closeEvent(event);
}

void frmLogSettings::keyPressEvent(QKeyEvent* event)
{
    touch();
    if (event->key() == Qt::Key_Escape && m_editOpen) {
        EndEdit();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_editOpen) {
        EndEditCommit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        cancelClicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmLogSettings::touch()
{
    if (!m_loading)
        m_host.TouchSystemLastUsed();
}

// ---- prompts ----

int frmLogSettings::Message(const QString& text, int style)
{
    return MsgBox(text, style);
}

QString frmLogSettings::CustomMessage(const QString& prompt, const QStringList& buttons, int icon)
{
    return GeneralUtilities::CustomMessageBox(prompt, buttons, QCoreApplication::applicationName(), icon);
}

void frmLogSettings::SelectTab(int tab)
{
    m_tabs->setCurrentIndex(tab);
}

void frmLogSettings::SetBusy(bool busy, bool disableDialog)
{
    if (busy && !QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!busy)
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    setEnabled(!disableDialog);
}

void frmLogSettings::TransferStarted(FolderTransferJob& job, const QString& title)
{
    auto* progress = new QProgressDialog(title, QStringLiteral("Cancel"), 0, 1000, this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(500);
    connect(&job, &FolderTransferJob::progress, progress, [progress](qint64 done, qint64 total) {
        progress->setValue(total > 0 ? int(done * 1000 / total) : 1000);
    });
    connect(progress, &QProgressDialog::canceled, &job, &FolderTransferJob::cancel);
    connect(&job, &FolderTransferJob::finished, progress, &QObject::deleteLater);
    connect(&job, &QObject::destroyed, progress, &QObject::deleteLater);
}

// ---- opening ----

frmLogSettings* frmLogSettings::openFor(int logNum)
{
    for (const auto& d : openDialogs())
        if (d && d->logNum() == logNum)
            return d;
    return nullptr;
}

frmLogSettings* frmLogSettings::ShowLogSettings(LogSettingsHost& host, int logNum, QWidget* owner, bool modal)
{
    if (frmLogSettings* open = openFor(logNum)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new frmLogSettings(host, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setlogNum(qint16(logNum));
    if (modal) {
        dialog->exec();
        return nullptr;
    }
    dialog->show();
    return dialog;
}
