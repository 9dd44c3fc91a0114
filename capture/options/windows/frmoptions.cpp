// The options window: its tree, pages and their actions over the options model.
#include "capture/options/windows/frmoptions.h"

#include "capture/engine/cemailsettings.h"
#include "capture/options/core/cbackup.h"
#include "capture/options/core/cserialsource.h"
#include "capture/options/core/ioptionshost.h"
#include "capture/options/core/manuallogprocstart.h"
#include "capture/options/core/optionsnumbers.h"
#include "capture/options/core/testemail.h"
#include "capture/options/windows/frmautologon.h"
#include "capture/options/windows/frmemailaddress.h"
#include "capture/options/windows/frmserialsource.h"

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/general/capturefolders.h"
#include "shared/general/lockpassword.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

std::function<void(frmOptions&)>& runner()
{
    static std::function<void(frmOptions&)> r;
    return r;
}

struct Node {
    const char* key;
    const char* caption;
    const char* parent;
};
constexpr Node kNodes[] = {
    {"MYCOMPUTER", "Local Server", nullptr}, {"GENERAL", "General", "MYCOMPUTER"},
    {"HARDWARE", "Hardware Cards", "MYCOMPUTER"}, {"HARDWARE1", "Unit 1", "HARDWARE"},
    {"HARDWARE2", "Unit 2", "HARDWARE"}, {"HARDWARE3", "Unit 3", "HARDWARE"},
    {"SERIAL", "Serial Sources", "MYCOMPUTER"}, {"DIRECTORY", "Directory", "MYCOMPUTER"},
    {"SOUND", "Sound Card", "MYCOMPUTER"}, {"SYSLOCK", "System Lock", "MYCOMPUTER"},
    {"EMAIL", "Email Alerts", "MYCOMPUTER"}, {"BACKUP", "Backup", "MYCOMPUTER"},
    {"ADVANCED", "Advanced", "MYCOMPUTER"}, {"CALIBRATION", "Calibration", "ADVANCED"},
    {"LOGPROC", "Log Processor", "ADVANCED"},
};

constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;

QColor oleColour(qint32 value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QLabel* label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

void InstallBackupWindowHooks()
{
    CBackup::SetFolderChooser([](qint64 owner, const QString& prompt, const QString& start) {
        return ShellDialogs::BrowseForFolder(owner ? QWidget::find(WId(owner)) : nullptr, prompt, start, true, 0);
    });
    CBackup::SetNoticeHandler([](qint64, const QString& text) { MsgBox(text, vbOKOnly | vbExclamation); });
}

void frmOptions::setRunner(std::function<void(frmOptions&)> r) { runner() = std::move(r); }

QStringList frmOptions::TreeKeys()
{
    QStringList keys;
    for (const Node& n : kNodes)
        keys << QString::fromLatin1(n.key);
    return keys;
}

frmOptions::frmOptions(IOptionsHost& host, QWidget* owner, OptionsWindowHooks hooks)
    : QDialog(owner), m_host(host), m_hooks(std::move(hooks)), m_model(host)
{
    InstallBackupWindowHooks();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(m_host.ProgramTitle() + QStringLiteral(" Settings"));
    Lineloom1 = m_hooks.pluginFolder.isEmpty() ? new bdSerial(this) : new bdSerial(this, m_hooks.pluginFolder);
    Lineloom1->ReadProperties({});

    tvwCats = new QTreeWidget(this);
    tvwCats->setHeaderHidden(true);
    tvwCats->setMinimumWidth(170);
    lvwChildNodes = new QTreeWidget(this);
    lvwChildNodes->setHeaderLabels({QStringLiteral("Item")});
    lvwChildNodes->setRootIsDecorated(false);
    pages = new QStackedWidget(this);
    pages->addWidget(lvwChildNodes);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    cmdOK->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(tvwCats);
    top->addWidget(pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    m_model.onSelectPage = [this](const QString& key) { SelectPage(key); };
    buildTree();
    buildPages();
    loadControls();

    // Every key in the window counts as the operator's activity for the automatic lock.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    connect(tvwCats, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        m_host.TouchLastUsed();
        showNode(item);
    });
    connect(tvwCats, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            showNode(item);
    });
    connect(tvwCats, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { showNode(item); });
    connect(lvwChildNodes, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        SelectPage(item->data(0, kKeyRole).toString());
        if (m_current == lvwChildNodes)
            lvwChildNodes->setFocus();
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        if (ApplySettings())
            accept();
    });
    connect(cmdApply, &QPushButton::clicked, this, [this] { ApplySettings(); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    QApplication::restoreOverrideCursor();
}

frmOptions::~frmOptions() { m_current = nullptr; }

void frmOptions::buildTree()
{
    for (const Node& n : kNodes) {
        QTreeWidgetItem* item = n.parent ? new QTreeWidgetItem(m_nodes.value(QString::fromLatin1(n.parent)))
                                         : new QTreeWidgetItem(tvwCats);
        item->setText(0, QString::fromLatin1(n.caption));
        item->setData(0, kKeyRole, QString::fromLatin1(n.key));
        m_nodes.insert(QString::fromLatin1(n.key), item);
    }
    tvwCats->expandItem(m_nodes.value(QStringLiteral("MYCOMPUTER")));
    showNode(m_nodes.value(QStringLiteral("MYCOMPUTER")));
}

QFrame* frmOptions::makeFrame(const QString& key, const QString& caption)
{
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("fraOptSet_") + key);
    frame->setProperty("Tag", key);
    auto* layout = new QVBoxLayout(frame);
    if (!caption.isEmpty()) {
        auto* title = new QLabel(QStringLiteral("<b>") + caption.toHtmlEscaped() + QStringLiteral("</b>"), frame);
        layout->addWidget(title);
    }
    m_frames.insert(key, frame);
    pages->addWidget(frame);
    return frame;
}

void frmOptions::numericBox(QLineEdit* box, const QString& extra)
{
    box->setProperty("numericExtra", extra);
    box->installEventFilter(this);
}

void frmOptions::buildPages()
{
    // General
    {
        QFrame* f = makeFrame(QStringLiteral("GENERAL"), QStringLiteral("Automatic Logon Settings:"));
        lblAutoLogon = label(QString(), f);
        cmdAutoLogon = new QPushButton(QStringLiteral("Change"), f);
        chkAddLogWizard = new QCheckBox(QStringLiteral("when adding a log"), f);
        chkEditLogWizard = new QCheckBox(QStringLiteral("when editing a log"), f);
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        auto* row = new QHBoxLayout;
        row->addWidget(lblAutoLogon, 1);
        row->addWidget(cmdAutoLogon);
        l->addLayout(row);
        l->addWidget(new QLabel(QStringLiteral("<b>Use the Setup Wizard:</b>"), f));
        l->addWidget(chkAddLogWizard);
        l->addWidget(chkEditLogWizard);
        l->addStretch();
        connect(cmdAutoLogon, &QPushButton::clicked, this, [this] {
            frmAutoLogon dlg(this, m_hooks.autoLogonRoot);
            dlg.chkShowAgain->hide();
            dlg.run();
            ShowAutoLogonStatus();
            cmdOK->setEnabled(true);
        });
    }
    for (int i = 0; i < 3; ++i)
        buildUnitPage(i);
    txtInput = new QLineEdit(this);
    txtInput->setObjectName(QStringLiteral("txtInput"));
    txtInput->hide();
    txtInput->installEventFilter(this);
    // Serial sources
    {
        QFrame* f = makeFrame(QStringLiteral("SERIAL"), QStringLiteral("Serial Sources:"));
        lvwSerial = new QTreeWidget(f);
        lvwSerial->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Port"), QStringLiteral("Decoder")});
        lvwSerial->setRootIsDecorated(false);
        lvwSerial->setColumnWidth(0, 1500 / 15);
        lvwSerial->setColumnWidth(1, 800 / 15);
        cmdAddSerial = new HoverCommand(f);
        cmdAddSerial->setCaption(QStringLiteral("Add"));
        cmdEditSerial = new HoverCommand(f);
        cmdEditSerial->setCaption(QStringLiteral("Edit"));
        cmdRemoveSerial = new HoverCommand(f);
        cmdRemoveSerial->setCaption(QStringLiteral("Remove"));
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        l->addWidget(lvwSerial, 1);
        auto* row = new QHBoxLayout;
        for (HoverCommand* b : {cmdAddSerial, cmdEditSerial, cmdRemoveSerial}) {
            b->setBorderPopup(false);   // a raised border at rest: these read as buttons, not text
            b->setAlignTextH(hcaCentre);
            b->setMinimumSize(80, 26);
            row->addWidget(b);
        }
        row->addStretch();
        l->addLayout(row);
        connect(cmdAddSerial, &HoverCommand::Click, this, &frmOptions::addSerial);
        connect(cmdEditSerial, &HoverCommand::Click, this, &frmOptions::editSerial);
        connect(cmdRemoveSerial, &HoverCommand::Click, this, &frmOptions::removeSerial);
    }
    // Directory
    {
        QFrame* f = makeFrame(QStringLiteral("DIRECTORY"), QStringLiteral("Arvo Directory:"));
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        l->addWidget(label(QStringLiteral("Arvo Capture maintains a Directory containing the logs on this machine.  "
                                          "You may change the folder where this is stored if you wish:"), f));
        lblDirectoryFolder = new QLineEdit(f);
        lblDirectoryFolder->installEventFilter(this);
        cmdDirectoryBrowse = new HoverCommand(f);
        cmdDirectoryBrowse->setCaption(QString());
        HoverPicture folder;
        folder.icon = ThemeIcons::icon(ThemeIcons::kBrowse);
        cmdDirectoryBrowse->setPicture(folder);
        cmdDirectoryBrowse->setAlignPictureH(hcaCentre);
        cmdDirectoryBrowse->setBorderPopup(false);
        cmdDirectoryBrowse->setToolTip(QStringLiteral("Select the folder for the System Directory"));
        cmdDirectoryBrowse->setAccessibleName(cmdDirectoryBrowse->toolTip());
        cmdDirectoryBrowse->setMinimumSize(30, 24);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Location:"), f));
        row->addWidget(lblDirectoryFolder, 1);
        row->addWidget(cmdDirectoryBrowse);
        l->addLayout(row);
        l->addStretch();
        connect(cmdDirectoryBrowse, &HoverCommand::Click, this, [this] {
            const QString folder = ShellDialogs::BrowseForFolder(this, QStringLiteral("Select the folder for the System Directory"),
                                                                 lblDirectoryFolder->text(), true, 0);
            if (!folder.isEmpty())
                lblDirectoryFolder->setText(folder);
        });
    }
    // Sound card
    {
        QFrame* f = makeFrame(QStringLiteral("SOUND"), QStringLiteral("SoundCard Input Settings:"));
        cboSampleRate = new QComboBox(f);
        for (qint32 rate : OptionsModel::kSampleRates)
            cboSampleRate->addItem(QString::number(rate), rate);
        optMono = new QRadioButton(QStringLiteral("Mono"), f);
        optStereo = new QRadioButton(QStringLiteral("Stereo"), f);
        chkMonitorFlashName = new QCheckBox(QStringLiteral("Flash Log Name when monitoring"), f);
        cboMonitorSel = new QComboBox(f);
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Sample Rate"), f));
        row->addWidget(cboSampleRate);
        row->addWidget(optMono);
        row->addWidget(optStereo);
        row->addStretch();
        l->addLayout(row);
        l->addWidget(label(QStringLiteral("These settings are used to determine what quality sampling is used by the "
                                          "Soundcards.  This is most important when using multi-track cards as these "
                                          "often require all inputs to use the same settings.  These settings should be "
                                          "set to the highest values required by your logs."), f));
        l->addWidget(new QLabel(QStringLiteral("<b>Monitor Settings:</b>"), f));
        l->addWidget(chkMonitorFlashName);
        auto* mon = new QHBoxLayout;
        mon->addWidget(new QLabel(QStringLiteral("Monitor Outputs on "), f));
        mon->addWidget(cboMonitorSel, 1);
        l->addLayout(mon);
        l->addStretch();
    }
    // System lock
    {
        QFrame* f = makeFrame(QStringLiteral("SYSLOCK"), QStringLiteral("AutoLock Settings:"));
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        l->addWidget(label(QStringLiteral("Arvo Capture can be set to disable all controls after a specified period of "
                                          "time.  You must then click on the lock icon in the status bar to re-enable "
                                          "it.  This system prevents accidental setting changes or stopping of logs."), f));
        txtLockOutPeriod = new QLineEdit(f);
        txtLockOutPeriod->setMaxLength(2);
        txtLockOutPeriod->setMaximumWidth(50);
        numericBox(txtLockOutPeriod);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Auto-Lockout Period"), f));
        row->addWidget(txtLockOutPeriod);
        row->addWidget(new QLabel(QStringLiteral("minutes"), f));
        row->addStretch();
        l->addLayout(row);
        l->addWidget(label(QStringLiteral("You can optionally leave the monitoring controls unlocked, even when the rest "
                                          "of the system is secure.  Check the box below to allow this."), f));
        chkLockMonitor = new QCheckBox(QStringLiteral("Leave the input monitor unlocked"), f);
        l->addWidget(chkLockMonitor);
        l->addWidget(label(QStringLiteral("The system lock can optionally require the input of a password to switch from "
                                          "a locked state to an unlocked one.  Click the button below to set this "
                                          "password.  In order to turn password protection off, simply enter a blank "
                                          "password."), f));
        cmdSetLockPass = new QPushButton(QStringLiteral("Set Lock Password"), f);
        cmdSetLockPass->setEnabled(bool(m_hooks.changeLockPassword));
        l->addWidget(cmdSetLockPass, 0, Qt::AlignLeft);
        l->addStretch();
        connect(cmdSetLockPass, &QPushButton::clicked, this, [this] {
            if (!m_hooks.changeLockPassword)
                return;
            const QString tag = m_hooks.changeLockPassword(this);
            if (tag != QLatin1String("*")) {
                // Kept only as a salted hash; an empty password switches the protection off at once.
                if (LockPassword::Store(tag))
                    MsgBox(QStringLiteral("Your Lock Password has been successfully changed"), vbOKOnly);
                else
                    MsgBox(QStringLiteral("The Lock Password could not be stored."), vbOKOnly | vbExclamation);
            }
            activateWindow();
        });
    }
    // E-mail alerts
    {
        QFrame* f = makeFrame(QStringLiteral("EMAIL"), QStringLiteral("Send email using this account:"));
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        txtEmailServer = new QLineEdit(f);
        txtEmailFrom = new QLineEdit(f);
        for (QLineEdit* b : {txtEmailServer, txtEmailFrom})
            b->installEventFilter(this);
        auto* grid = new QGridLayout;
        grid->addWidget(new QLabel(QStringLiteral("SMTP Server "), f), 0, 0);
        grid->addWidget(txtEmailServer, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Email Address"), f), 1, 0);
        grid->addWidget(txtEmailFrom, 1, 1);
        l->addLayout(grid);
        l->addWidget(new QLabel(QStringLiteral("<b>Send administrative alerts to:</b>"), f));
        lvwAdminAddress = new QTreeWidget(f);
        lvwAdminAddress->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Email Address")});
        lvwAdminAddress->setRootIsDecorated(false);
        lvwAdminAddress->setColumnWidth(0, 1590 / 15);
        l->addWidget(lvwAdminAddress, 1);
        cmdAddAddr = new QPushButton(QStringLiteral("Add"), f);
        cmdAddAddr->setToolTip(QStringLiteral("Add an address"));
        cmdEditAddress = new QPushButton(QStringLiteral("Edit"), f);
        cmdEditAddress->setToolTip(QStringLiteral("Edit an address"));
        cmdRemoveAdmin = new QPushButton(QStringLiteral("Remove"), f);
        cmdRemoveAdmin->setToolTip(QStringLiteral("Remove the selected address"));
        cmdTestEmail = new QPushButton(QStringLiteral("Send a Test Email"), f);
        auto* row = new QHBoxLayout;
        row->addWidget(cmdAddAddr);
        row->addWidget(cmdEditAddress);
        row->addWidget(cmdRemoveAdmin);
        row->addStretch();
        row->addWidget(cmdTestEmail);
        l->addLayout(row);
        connect(cmdAddAddr, &QPushButton::clicked, this, &frmOptions::addAdmin);
        connect(cmdEditAddress, &QPushButton::clicked, this, &frmOptions::editAdmin);
        connect(lvwAdminAddress, &QTreeWidget::itemDoubleClicked, this, &frmOptions::editAdmin);
        connect(lvwAdminAddress, &QTreeWidget::itemClicked, this, [this] {
            cmdEditAddress->setEnabled(true);
            cmdRemoveAdmin->setEnabled(true);
        });
        connect(cmdRemoveAdmin, &QPushButton::clicked, this, &frmOptions::removeAdmin);
        connect(cmdTestEmail, &QPushButton::clicked, this, &frmOptions::testEmail);
    }
    // Backup
    {
        QFrame* f = makeFrame(QStringLiteral("BACKUP"), QStringLiteral("Automatic Backup of Settings:"));
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        l->addWidget(new QLabel(QStringLiteral("Backup Settings Data to this folder:"), f));
        txtBackLocation = new QLineEdit(f);
        txtBackLocation->installEventFilter(this);
        cmdBrowseBackup = new QPushButton(f);
        ThemeIcons::setPicture(cmdBrowseBackup, ThemeIcons::kBrowse, QStringLiteral("Select a Folder to store backup data in"));
        auto* row = new QHBoxLayout;
        row->addWidget(txtBackLocation, 1);
        row->addWidget(cmdBrowseBackup);
        l->addLayout(row);
        txtMinBackupSet = new QLineEdit(f);
        txtBackupExpiry = new QLineEdit(f);
        for (QLineEdit* b : {txtMinBackupSet, txtBackupExpiry}) {
            b->setMaximumWidth(60);
            numericBox(b);
        }
        auto* keep = new QHBoxLayout;
        keep->addWidget(new QLabel(QStringLiteral("Keep the latest"), f));
        keep->addWidget(txtMinBackupSet);
        keep->addWidget(new QLabel(QStringLiteral("backups forever"), f));
        keep->addWidget(new QLabel(QStringLiteral("and the rest for"), f));
        keep->addWidget(txtBackupExpiry);
        keep->addWidget(new QLabel(QStringLiteral("days"), f));
        keep->addStretch();
        l->addLayout(keep);
        cmdBackupRestore = new HoverCommand(f);
        cmdBackupRestore->setCaption(QStringLiteral("Restore Backup"));
        cmdBackupRestore->setBorderPopup(false);
        cmdBackupRestore->setAlignTextH(hcaCentre);
        cmdBackupRestore->setMinimumSize(120, 26);
        l->addWidget(cmdBackupRestore, 0, Qt::AlignLeft);
        l->addStretch();
        connect(cmdBrowseBackup, &QPushButton::clicked, this, [this] {
            const QString folder = ShellDialogs::BrowseForFolder(this, QStringLiteral("Select a Folder to store backup data in"),
                                                                 CBackup::DefaultPath(), true, 0);
            if (!folder.isEmpty())
                txtBackLocation->setText(folder);
        });
        connect(cmdBackupRestore, &HoverCommand::Click, this, [this] {
            CBackup backup;
            backup.RestoreBackup(qint64(winId()));
        });
    }
    // Calibration
    {
        QFrame* f = makeFrame(QStringLiteral("CALIBRATION"), QStringLiteral("Calibration:"));
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        auto* grid = new QGridLayout;
        txtGVNumBuffers = new QLineEdit(f);
        txtBufferRatio = new QLineEdit(f);
        txtBufferReturnMultiple = new QLineEdit(f);
        numericBox(txtGVNumBuffers);
        numericBox(txtBufferRatio, QStringLiteral("."));
        numericBox(txtBufferReturnMultiple);
        grid->addWidget(label(QStringLiteral("Number of Glidewave buffers:"), f), 0, 0);
        grid->addWidget(txtGVNumBuffers, 0, 1);
        grid->addWidget(label(QStringLiteral("Buffer size in seconds:"), f), 1, 0);
        grid->addWidget(txtBufferRatio, 1, 1);
        grid->addWidget(label(QStringLiteral("Write to disk after receiving the number of buffers multiplied by:"), f), 2, 0);
        grid->addWidget(txtBufferReturnMultiple, 2, 1);
        l->addLayout(grid);
        l->addWidget(label(QStringLiteral("You will need to restart Arvo Capture for these settings to take effect."), f));
        l->addWidget(label(QStringLiteral("Do NOT modify these settings unless instructed to do so by Brindle."), f));
        l->addStretch();
    }
    // Log processor and disk space
    {
        QFrame* f = makeFrame(QStringLiteral("LOGPROC"), QStringLiteral("Log Processor:"));
        auto* l = static_cast<QVBoxLayout*>(f->layout());
        txtStartTime = new QLineEdit(f);
        txtStartTime->setMaximumWidth(60);
        numericBox(txtStartTime, QStringLiteral("."));
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Start Time:"), f));
        row->addWidget(txtStartTime);
        row->addStretch();
        l->addLayout(row);
        l->addWidget(label(QStringLiteral("The start time setting determines the number of minutes past the hour to run "
                                          "log processing.  You will want to set this to avoid co-incidence with other "
                                          "scheduled services such as virus scanners or network time synchronisation."), f));
        l->addWidget(label(QStringLiteral("Press the button below to start the log processor now."), f));
        cmdRunNow = new QPushButton(QStringLiteral("Start Processing Logs Now"), f);
        l->addWidget(cmdRunNow, 0, Qt::AlignLeft);
        l->addWidget(new QLabel(QStringLiteral("<b>Disk Space Warnings</b>"), f));
        chkCheckLowDiskSpace = new QCheckBox(QStringLiteral("Warn when disk space starts running low"), f);
        l->addWidget(chkCheckLowDiskSpace);
        txtLogWarnLevel = new QLineEdit(f);
        txtSysWarnLevel = new QLineEdit(f);
        txtLowDiskShutdown = new QLineEdit(f);
        for (QLineEdit* b : {txtLogWarnLevel, txtSysWarnLevel, txtLowDiskShutdown}) {
            b->setMaximumWidth(70);
            numericBox(b);
        }
        lblLogDiskSpaceWarnGB = new QLabel(QStringLiteral("GB"), f);
        lblLogDiskSpaceWarnDesc = new QLabel(QStringLiteral("on Log drives"), f);
        lblSysDiskSpaceWarnGB = new QLabel(QStringLiteral("GB"), f);
        lblSysDiskSpaceWarnDesc = new QLabel(QStringLiteral("on other system drives"), f);
        auto* grid = new QGridLayout;
        grid->addWidget(txtLogWarnLevel, 0, 0);
        grid->addWidget(lblLogDiskSpaceWarnGB, 0, 1);
        grid->addWidget(lblLogDiskSpaceWarnDesc, 0, 2);
        grid->addWidget(txtSysWarnLevel, 1, 0);
        grid->addWidget(lblSysDiskSpaceWarnGB, 1, 1);
        grid->addWidget(lblSysDiskSpaceWarnDesc, 1, 2);
        grid->setColumnStretch(3, 1);
        l->addLayout(grid);
        chkDiskSpaceWarnEmail = new QCheckBox(QStringLiteral("Send warning emails to the admin list"), f);
        l->addWidget(chkDiskSpaceWarnEmail);
        auto* shut = new QHBoxLayout;
        shut->addWidget(new QLabel(QStringLiteral("Shutdown Logs when free disk space reaches:"), f));
        shut->addWidget(txtLowDiskShutdown);
        shut->addWidget(new QLabel(QStringLiteral("MB"), f));
        shut->addStretch();
        l->addLayout(shut);
        l->addStretch();
        connect(chkCheckLowDiskSpace, &QCheckBox::clicked, this, &frmOptions::lowDiskRule);
        connect(cmdRunNow, &QPushButton::clicked, this, [this] {
            m_host.TouchLastUsed();
            ManualLogProcStart::Run(m_host, GeneralUtilities::DebugLevel());
        });
    }
}

void frmOptions::buildUnitPage(int i)
{
    QFrame* f = makeFrame(QStringLiteral("HARDWARE%1").arg(i + 1), QStringLiteral("Hardware Unit %1:").arg(i + 1));
    auto* l = static_cast<QVBoxLayout*>(f->layout());
    cboCardType[i] = new QComboBox(f);
    // Never narrower than its longest card name, at any font.
    cboCardType[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cboCardType[i]->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    for (const auto& entry : HardwareUnitPage::kCardTypes)
        cboCardType[i]->addItem(QString::fromLatin1(entry.text), entry.code);
    PortAddressL[i] = new QLabel(QStringLiteral("Not Used"), f);
    PortAddressT[i] = new QLineEdit(f);
    PortAddressT[i]->setMaximumWidth(70);
    numericBox(PortAddressT[i], QStringLiteral("ABCDEFabcdef"));
    ComportL[i] = new QLabel(QStringLiteral("Attached to:"), f);
    ComPortlist[i] = new QComboBox(f);
    ComPortlist[i]->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    auto* row = new QHBoxLayout;
    row->addWidget(cboCardType[i], 1);
    row->addWidget(PortAddressL[i]);
    row->addWidget(PortAddressT[i]);
    row->addWidget(ComportL[i]);
    row->addWidget(ComPortlist[i]);
    l->addLayout(row);
    grdLineProp[i] = new QTableWidget(0, 4, f);
    grdLineProp[i]->setObjectName(QStringLiteral("grdLineProp%1").arg(i));
    grdLineProp[i]->setHorizontalHeaderLabels({QStringLiteral("Line"), QStringLiteral("Description"),
                                               QStringLiteral("Colour"), QStringLiteral("L")});
    grdLineProp[i]->verticalHeader()->hide();
    grdLineProp[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLineProp[i]->setSelectionMode(QAbstractItemView::ContiguousSelection);
    const QFontMetrics fm(font());
    grdLineProp[i]->setColumnWidth(0, int(fm.horizontalAdvance(QStringLiteral("Line")) * 2.5));
    grdLineProp[i]->setColumnWidth(2, fm.horizontalAdvance(QStringLiteral("Colour")) * 2);
    grdLineProp[i]->setColumnWidth(3, 240 / 15);
    grdLineProp[i]->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdLineProp[i]->installEventFilter(this);
    l->addWidget(grdLineProp[i], 1);

    connect(cboCardType[i], &QComboBox::activated, this, [this, i](int index) {
        m_model.units[i].SelectCardType(index);
        m_host.TouchLastUsed();
        fillUnit(i);
    });
    connect(PortAddressT[i], &QLineEdit::textChanged, this, [this, i](const QString& text) {
        if (m_filling)
            return;
        m_model.units[i].SetAddressText(text);
        fillUnit(i);
    });
    connect(ComPortlist[i], &QComboBox::currentIndexChanged, this, [this, i](int index) {
        if (!m_filling)
            m_model.units[i].SetComIndex(index);
    });
    connect(grdLineProp[i], &QTableWidget::cellClicked, this, [this, i] { gridClick(i); });
}

void frmOptions::fillUnit(int i)
{
    const HardwareUnitPage& page = m_model.units[i];
    m_filling = true;
    cboCardType[i]->setCurrentIndex(page.CardTypeIndex());
    PortAddressL[i]->setText(page.AddressCaption());
    PortAddressL[i]->setEnabled(page.AddressEnabled());
    PortAddressT[i]->setEnabled(page.AddressEnabled());
    if (PortAddressT[i]->text() != page.AddressText())
        PortAddressT[i]->setText(page.AddressText());
    ComPortlist[i]->setEnabled(page.ComEnabled());
    ComportL[i]->setEnabled(page.ComEnabled());
    ComPortlist[i]->setCurrentIndex(page.ComIndex());
    QTableWidget* grid = grdLineProp[i];
    grid->setUpdatesEnabled(false);
    grid->setRowCount(page.RowCount());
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

void frmOptions::loadControls()
{
    m_model.Load();
    const OptionsPageValues& v = m_model.values;
    chkAddLogWizard->setChecked(v.addLogWizard);
    chkEditLogWizard->setChecked(v.editLogWizard);
    ShowAutoLogonStatus();
    for (int i = 0; i < 3; ++i)
        fillUnit(i);
    cboSampleRate->setCurrentIndex(cboSampleRate->findData(v.sampleRate));
    (v.stereo ? optStereo : optMono)->setChecked(true);
    cboMonitorSel->clear();
    for (const MonitorEntry& e : m_model.monitorEntries)
        cboMonitorSel->addItem(e.text, e.device);
    cboMonitorSel->setCurrentIndex(v.monitorIndex);
    chkMonitorFlashName->setChecked(v.monitorFlashName);
    if (m_host.Monitoring()) {
        cboMonitorSel->setEnabled(false);
        QPalette p = cboMonitorSel->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        p.setColor(QPalette::Text, palette().color(QPalette::Disabled, QPalette::Text));
        cboMonitorSel->setPalette(p);
    }
    txtStartTime->setText(v.startTime);
    txtLogWarnLevel->setText(v.logWarnLevel);
    txtSysWarnLevel->setText(v.sysWarnLevel);
    chkDiskSpaceWarnEmail->setChecked(v.diskSpaceWarnEmail);
    chkCheckLowDiskSpace->setChecked(v.checkLowDiskSpace);
    txtLowDiskShutdown->setText(v.lowDiskShutdown);
    lowDiskRule();
    txtLockOutPeriod->setText(v.lockOutPeriod);
    chkLockMonitor->setChecked(v.leaveMonitorUnlocked);
    txtEmailServer->setText(v.emailServer);
    txtEmailFrom->setText(v.emailFrom);
    RefreshAdminList();
    const bool admins = lvwAdminAddress->topLevelItemCount() > 0;
    cmdEditAddress->setEnabled(admins);
    cmdRemoveAdmin->setEnabled(admins);
    if (admins)
        lvwAdminAddress->setCurrentItem(lvwAdminAddress->topLevelItem(0));
    txtGVNumBuffers->setText(v.gvNumBuffers);
    txtBufferRatio->setText(v.bufferRatio);
    txtBufferReturnMultiple->setText(v.bufferReturnMultiple);
    lblDirectoryFolder->setText(v.directoryFolder);
    txtBackLocation->setText(v.backLocation);
    txtBackupExpiry->setText(v.backupExpiry);
    txtMinBackupSet->setText(v.minBackupSet);
    RefreshSerialList();
}

void frmOptions::storeControls()
{
    OptionsPageValues& v = m_model.values;
    v.addLogWizard = chkAddLogWizard->isChecked();
    v.editLogWizard = chkEditLogWizard->isChecked();
    v.sampleRate = cboSampleRate->currentIndex() >= 0 ? cboSampleRate->currentData().toInt() : 0;
    v.stereo = optStereo->isChecked();
    v.monitorIndex = qMax(0, cboMonitorSel->currentIndex());
    v.monitorDevice = cboMonitorSel->currentData().toInt();
    v.monitorFlashName = chkMonitorFlashName->isChecked();
    v.lockOutPeriod = txtLockOutPeriod->text();
    v.leaveMonitorUnlocked = chkLockMonitor->isChecked();
    v.emailServer = txtEmailServer->text();
    v.emailFrom = txtEmailFrom->text();
    v.adminCount = lvwAdminAddress->topLevelItemCount();
    v.backLocation = txtBackLocation->text();
    v.minBackupSet = txtMinBackupSet->text();
    v.backupExpiry = txtBackupExpiry->text();
    v.gvNumBuffers = txtGVNumBuffers->text();
    v.bufferRatio = txtBufferRatio->text();
    v.bufferReturnMultiple = txtBufferReturnMultiple->text();
    v.startTime = txtStartTime->text();
    v.checkLowDiskSpace = chkCheckLowDiskSpace->isChecked();
    v.logWarnLevel = txtLogWarnLevel->text();
    v.sysWarnLevel = txtSysWarnLevel->text();
    v.diskSpaceWarnEmail = chkDiskSpaceWarnEmail->isChecked();
    v.lowDiskShutdown = txtLowDiskShutdown->text();
    v.directoryFolder = lblDirectoryFolder->text();
}

bool frmOptions::ApplySettings()
{
    if (txtInput->isVisible())
        commitEditor();
    storeControls();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_model.ApplySettings();
    QApplication::restoreOverrideCursor();
    return ok;
}

void frmOptions::lowDiskRule()
{
    const bool on = chkCheckLowDiskSpace->isChecked();
    for (QLineEdit* box : {txtLogWarnLevel, txtSysWarnLevel})
        box->setEnabled(on);
    for (QLabel* l : {lblLogDiskSpaceWarnDesc, lblSysDiskSpaceWarnDesc, lblLogDiskSpaceWarnGB, lblSysDiskSpaceWarnGB})
        l->setEnabled(on);
    chkDiskSpaceWarnEmail->setEnabled(on);
}

QWidget* frmOptions::CurrentPage() const { return m_current; }

void frmOptions::showNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    if (node->childCount() > 0) {
        lvwChildNodes->clear();
        for (int c = 0; c < node->childCount(); ++c) {
            auto* item = new QTreeWidgetItem(lvwChildNodes);
            item->setText(0, node->child(c)->text(0));
            item->setData(0, kKeyRole, node->child(c)->data(0, kKeyRole));
        }
        m_current = lvwChildNodes;
        pages->setCurrentWidget(lvwChildNodes);
        return;
    }
    if (QFrame* frame = m_frames.value(node->data(0, kKeyRole).toString())) {
        m_current = frame;
        pages->setCurrentWidget(frame);
    }
}

void frmOptions::SelectPage(const QString& key)
{
    QTreeWidgetItem* node = m_nodes.value(key);
    if (!node)
        return;
    tvwCats->setCurrentItem(node);
    showNode(node);
}

void frmOptions::ShowAutoLogonStatus()
{
    lblAutoLogon->setText(AutoLogonProvider::StatusText(AutoLogonProvider(m_hooks.autoLogonRoot).Read()));
}

// Administrators: the page works on the program's e-mail settings directly.
void frmOptions::RefreshAdminList()
{
    lvwAdminAddress->clear();
    const CEmailSettings& email = m_host.EmailSettings();
    for (int i = 1; i <= email.AdminAddressCount(); ++i) {
        auto* item = new QTreeWidgetItem(lvwAdminAddress);
        item->setText(0, email.AdminDisplayName(i));
        item->setText(1, email.AdminAddress(i));
        item->setData(0, kTagRole, i);
    }
}

void frmOptions::addAdmin()
{
    frmEmailAddress dlg(this);
    dlg.run();
    if (dlg.Tag == QLatin1String("OK"))
        m_host.EmailSettings().AddAdminAddress(dlg.txtDisplay->text(), dlg.txtAddress->text());
    RefreshAdminList();
    if (lvwAdminAddress->topLevelItemCount() > 0) {
        if (!lvwAdminAddress->currentItem())
            lvwAdminAddress->setCurrentItem(lvwAdminAddress->topLevelItem(0));
        cmdEditAddress->setEnabled(true);
        cmdRemoveAdmin->setEnabled(true);
    }
}

void frmOptions::editAdmin()
{
    QTreeWidgetItem* row = lvwAdminAddress->currentItem();
    if (!row)
        return;
    const int i = row->data(0, kTagRole).toInt();
    CEmailSettings& email = m_host.EmailSettings();
    frmEmailAddress dlg(this);
    dlg.setEntry(email.AdminDisplayName(i), email.AdminAddress(i));
    dlg.run();
    if (dlg.Tag == QLatin1String("OK")) {
        email.setAdminDisplayName(i, dlg.txtDisplay->text());
        email.setAdminAddress(i, dlg.txtAddress->text());
    }
    RefreshAdminList();
}

void frmOptions::removeAdmin()
{
    QTreeWidgetItem* row = lvwAdminAddress->currentItem();
    if (!row)
        return;
    m_host.EmailSettings().RemoveAdminAddress(row->data(0, kTagRole).toInt());
    RefreshAdminList();
    if (lvwAdminAddress->topLevelItemCount() == 0) {
        cmdEditAddress->setEnabled(false);
        cmdRemoveAdmin->setEnabled(false);
    }
}

void frmOptions::testEmail()
{
    const QString server = txtEmailServer->text();
    const QString from = txtEmailFrom->text();
    const int rows = lvwAdminAddress->topLevelItemCount();
    const QString refusal = TestEmail::Check(server, from, rows);
    if (!refusal.isEmpty()) {
        MsgBox(refusal, vbOKOnly | vbExclamation);
        return;
    }
    QList<TestEmail::Admin> admins;
    for (int r = 0; r < rows; ++r)
        admins.append({lvwAdminAddress->topLevelItem(r)->text(0), lvwAdminAddress->topLevelItem(r)->text(1)});
    const TestEmail::Result result =
        TestEmail::Send(TestEmail::Compose(m_host.ProgramTitle(), SystemInformation::ComputerName(), from), admins, server,
                        m_host.MessageWindowHandle(), CaptureFolders::MessageFolder(), m_host.EmailSenderProgram());
    for (const QString& error : result.errors)
        m_host.SetError(error);
}

// Serial sources: working copies until Apply.
void frmOptions::RefreshSerialList()
{
    lvwSerial->clear();
    for (const auto& s : m_model.serialSources) {
        auto* item = new QTreeWidgetItem(lvwSerial);
        item->setText(0, s->Name());
        QString port = s->PortAddress();
        if (CSerialSource::IsComIndex(port))
            port = QStringLiteral("COM") + QString::number(qint64(port.trimmed().toDouble()) + 1);
        else
            port.remove(QLatin1Char(':'));
        item->setText(1, port);
        item->setText(2, s->DecoderDescription());
    }
    const bool any = lvwSerial->topLevelItemCount() > 0;
    cmdEditSerial->setEnabled(any);
    cmdRemoveSerial->setEnabled(any);
}

void frmOptions::addSerial()
{
    auto source = std::make_shared<CSerialSource>();
    source->setSerialControl(Lineloom1);
    m_model.serialSources.append(source);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmSerialSource dlg(this, m_hooks.pluginFolder);
    dlg.setSerialSource(source);
    QApplication::restoreOverrideCursor();
    dlg.run();
    if (dlg.Cancelled)
        m_model.serialSources.removeLast();
    else
        RefreshSerialList();
}

void frmOptions::editSerial()
{
    const int row = lvwSerial->indexOfTopLevelItem(lvwSerial->currentItem());
    if (row < 0 || row >= m_model.serialSources.size())
        return;
    frmSerialSource dlg(this, m_hooks.pluginFolder);
    dlg.setSerialSource(m_model.serialSources[row]);
    dlg.run();
    if (!dlg.Cancelled)
        RefreshSerialList();
}

void frmOptions::removeSerial()
{
    const int row = lvwSerial->indexOfTopLevelItem(lvwSerial->currentItem());
    if (row < 0 || row >= m_model.serialSources.size())
        return;
    m_model.serialSources.removeAt(row);
    RefreshSerialList();
}

// The line grids and their editor.
int frmOptions::selectedUnit() const
{
    QTreeWidgetItem* node = tvwCats->currentItem();
    const QString key = node ? node->data(0, kKeyRole).toString() : QString();
    return key.startsWith(QLatin1String("HARDWARE")) && key.size() == 9 ? key.right(1).toInt() - 1 : -1;
}

void frmOptions::rowRange(int i, int& first, int& last) const
{
    QTableWidget* grid = grdLineProp[i];
    first = last = grid->currentRow() + 1;
    const QList<QTableWidgetSelectionRange> ranges = grid->selectedRanges();
    for (const QTableWidgetSelectionRange& r : ranges) {
        if (grid->currentRow() >= r.topRow() && grid->currentRow() <= r.bottomRow()) {
            first = r.topRow() + 1;
            last = r.bottomRow() + 1;
        }
    }
}

void frmOptions::gridClick(int i)
{
    m_host.TouchLastUsed();
    QTableWidget* grid = grdLineProp[i];
    int first = 0, last = 0;
    rowRange(i, first, last);
    switch (grid->currentColumn()) {
    case 1:
        openEditor(i);
        break;
    case 2: {
        const qint32 colour = ShellDialogs::ChooseColour(this, 0, QString());
        if (colour != -1) {
            m_model.units[i].SetColour(first, last, colour);
            fillUnit(i);
        }
        break;
    }
    case 3:
        m_model.units[i].ToggleActiveLow(first, last);
        fillUnit(i);
        break;
    default:
        break;
    }
}

void frmOptions::openEditor(int i)
{
    QTableWidget* grid = grdLineProp[i];
    const int row = grid->currentRow();
    if (row < 0)
        return;
    rowRange(i, m_firstEdited, m_lastEdited);
    m_editUnit = i;
    m_editCancelled = false;
    const QTableWidgetItem* item = grid->item(row, 1);
    txtInput->setParent(grid->viewport());
    txtInput->setText(item ? item->text().trimmed() : QString());
    txtInput->selectAll();
    txtInput->setGeometry(grid->visualRect(grid->model()->index(row, 1)).adjusted(0, 0, -1, -1));
    cmdOK->setDefault(false);
    cmdOK->setAutoDefault(false);
    txtInput->show();
    txtInput->raise();
    txtInput->setFocus();
}

void frmOptions::commitEditor()
{
    if (m_editCancelled) {
        m_editCancelled = false;
        return;
    }
    if (m_editUnit >= 0 && txtInput->isVisible()) {
        m_model.units[m_editUnit].SetDescription(m_firstEdited, m_lastEdited, txtInput->text());
        txtInput->hide();
        fillUnit(m_editUnit);
    }
    cmdOK->setDefault(true);
}

void frmOptions::cancelEditor()
{
    m_editCancelled = true;
    txtInput->hide();
    cmdOK->setDefault(true);
}

void frmOptions::keyPressEvent(QKeyEvent* event)
{
    m_host.TouchLastUsed();
    if (!txtInput->isVisible()) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            cmdOK->click();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            cmdCancel->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        m_host.TouchLastUsed();
        if (watched == txtInput) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                const int unit = m_editUnit;
                commitEditor();
                if (unit >= 0)
                    grdLineProp[unit]->setFocus();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                cancelEditor();
                if (m_editUnit >= 0)
                    grdLineProp[m_editUnit]->setFocus();
                return true;
            }
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            if (watched != grdLineProp[i])
                continue;
            if (key->key() == Qt::Key_Insert) {
                gridClick(i);
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                m_model.units[i].DeleteCell(grdLineProp[i]->currentRow() + 1, grdLineProp[i]->currentColumn());
                fillUnit(i);
                return true;
            }
            if (grdLineProp[i]->currentColumn() == 1 && !key->text().isEmpty() && key->text().at(0).isPrint()) {
                openEditor(i);
                txtInput->setText(key->text());
                txtInput->setCursorPosition(1);
                return true;
            }
        }
        if (watched == txtEmailServer || watched == txtEmailFrom)
            return key->text() == QLatin1String(" ");
        const QVariant extra = watched->property("numericExtra");
        if (extra.isValid() && !key->text().isEmpty() && key->text().at(0).isPrint()) {
            const QChar c = key->text().at(0);
            const bool allowed = GeneralUtilities::FilterNumericKey(c.unicode(), 1) != 0 ||
                                 extra.toString().contains(c);
            return !allowed;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        if (watched == txtInput && txtInput->isVisible())
            QTimer::singleShot(0, this, [this] { commitEditor(); });
        if (watched == txtStartTime && !OptionsNumbers::StartTimeValid(txtStartTime->text())) {
            // Checked once the focus has moved: leaving through Cancel or closing the window is no edit.
            QTimer::singleShot(0, txtStartTime, [this] {
                if (!isVisible() || QApplication::focusWidget() == cmdCancel ||
                    OptionsNumbers::StartTimeValid(txtStartTime->text()))
                    return;
                MsgBox(OptionsNumbers::StartTimeText(), vbOKOnly | vbExclamation);
                txtStartTime->setFocus();
            });
        }
    }
    if (event->type() == QEvent::FocusIn) {
        if (watched == lblDirectoryFolder) {
            QTimer::singleShot(0, lblDirectoryFolder, [this] { lblDirectoryFolder->deselect(); });
        } else if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptions::run()
{
    if (runner()) {
        runner()(*this);
        return;
    }
    exec();
}

void OptionsHostBoxes::Warn(const QString& text) { MsgBox(text, vbOKOnly | vbExclamation); }
void OptionsHostBoxes::Inform(const QString& text) { MsgBox(text, vbOKOnly | vbInformation); }
bool OptionsHostBoxes::Ask(const QString& text) { return MsgBox(text, vbYesNo | vbQuestion) == vbYes; }

OptionsHostBoxes::~OptionsHostBoxes()
{
    SetBusy(false);
}

void OptionsHostBoxes::SetBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
