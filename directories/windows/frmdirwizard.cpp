// The add-log wizard of the directory manager.
#include "directories/windows/frmdirwizard.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "directories/core/locallogs.h"
#include "directories/windows/dirdialogs.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/twips.h"
#include "shared/logtypes/carvodirentry.h"

namespace {
QLabel* textLabel(QWidget* parent, const QString& text, const QRect& twips)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(Twips::toPixels(twips));
    return l;
}
}  // namespace

std::shared_ptr<CArvoDirEntry>& frmDirWizard::WizardEntry()
{
    static std::shared_ptr<CArvoDirEntry> entry = std::make_shared<CArvoDirEntry>();
    return entry;
}

frmDirWizard::frmDirWizard(bool local, QWidget* owner) : QDialog(owner), m_local(local)
{
    setWindowTitle(QStringLiteral("Add Log Wizard"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toPixels(4905), Twips::toPixels(3510));
    for (int i = 0; i < 4; ++i) {
        auto* f = new QFrame(this);
        f->setGeometry(Twips::toPixels(QRect(0, 0, 4875, 2775)));
        f->hide();
        m_pages << f;
    }
    textLabel(m_pages[0], QStringLiteral("Choose where the log is stored"), QRect(240, 240, 4400, 300));
    m_optLocal = new QRadioButton(QStringLiteral("Select a log from this machine."), m_pages[0]);
    m_optLocal->setGeometry(Twips::toPixels(QRect(480, 840, 4200, 300)));
    m_optRemote = new QRadioButton(QStringLiteral("Select a log from another machine on the network."), m_pages[0]);
    m_optRemote->setGeometry(Twips::toPixels(QRect(480, 1320, 4200, 300)));
    m_optRemote->setChecked(true);

    textLabel(m_pages[1], QStringLiteral("Click the Browse button to select the location of the new log."),
              QRect(240, 240, 4400, 500));
    m_path = new QLineEdit(m_pages[1]);
    m_path->setGeometry(Twips::toPixels(QRect(240, 900, 3200, 315)));
    m_browse = new QPushButton(QStringLiteral("Browse"), m_pages[1]);
    m_browse->setGeometry(Twips::toPixels(QRect(3540, 900, 1035, 315)));
    textLabel(m_pages[1], QStringLiteral("Name"), QRect(240, 1500, 800, 300));
    m_name = textLabel(m_pages[1], QString(), QRect(1080, 1500, 3500, 315));
    m_name->setFrameShape(QFrame::Panel);
    m_name->setFrameShadow(QFrame::Sunken);

    m_summary = new QPlainTextEdit(m_pages[2]);
    m_summary->setReadOnly(true);
    m_summary->setGeometry(Twips::toPixels(QRect(240, 240, 4400, 2300)));
    m_summary->setBackgroundRole(QPalette::Button);

    textLabel(m_pages[3], QStringLiteral("Select the log that you would like to add the drop down list"),
              QRect(240, 240, 4400, 500));
    m_localLogs = new QComboBox(m_pages[3]);
    m_localLogs->setGeometry(Twips::toPixels(QRect(240, 900, 4300, 315)));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(Twips::toPixels(QRect(0, 2940, 4905, 30)));
    m_back = new QPushButton(QStringLiteral("<<  Back"), this);
    m_back->setGeometry(Twips::toPixels(QRect(1620, 3120, 1035, 315)));
    m_next = new QPushButton(QStringLiteral("Next  >>"), this);
    m_next->setGeometry(Twips::toPixels(QRect(2640, 3120, 1035, 315)));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(Twips::toPixels(QRect(3780, 3120, 1035, 315)));
    for (QPushButton* b : {m_back, m_next, m_cancel, m_browse})
        b->setAutoDefault(false);

    connect(m_next, &QPushButton::clicked, this, &frmDirWizard::next);
    connect(m_back, &QPushButton::clicked, this, &frmDirWizard::back);
    connect(m_browse, &QPushButton::clicked, this, &frmDirWizard::browse);
    connect(m_path, &QLineEdit::textChanged, this, &frmDirWizard::UpdateNextButton);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        WizardEntry()->setName(QStringLiteral("CANCEL"));
        m_closing = true;
        reject();
    });

    if (m_local) {
        m_optLocal->setEnabled(true);
        for (const auto& log : LocalLogs::configuredLogs())
            m_localLogs->addItem(log.name, log.logger);
        if (m_localLogs->count() == 0)
            m_optLocal->setEnabled(false);
        else
            m_localLogs->setCurrentIndex(0);
    } else {
        m_optLocal->setEnabled(false);
    }
    m_order = {0, 1, 2, 99};
    m_position = 0;
    ShowWizardPage();
}

void frmDirWizard::next()
{
    m_previous = m_position;
    ++m_position;
    ShowWizardPage();
}

void frmDirWizard::back()
{
    if (m_position == 0)
        return;
    m_previous = m_position;
    --m_position;
    ShowWizardPage();
}

void frmDirWizard::ShowWizardPage()
{
    const int leaving = m_previous >= 0 ? m_order.value(m_previous, -1) : -1;
    if (leaving == 0)
        m_order[1] = m_optLocal->isChecked() ? 3 : 1;
    if (leaving >= 0 && leaving < 99)
        m_pages[leaving]->hide();
    const int page = m_order.value(m_position, 99);
    if (page < 99)
        m_pages[page]->show();
    switch (page) {
    case 0:
        m_back->setEnabled(false);
        m_next->setEnabled(true);
        m_next->setText(QStringLiteral("Next  >>"));
        break;
    case 1:
        m_back->setEnabled(true);
        m_next->setText(QStringLiteral("Next  >>"));
        UpdateNextButton();
        m_browse->setFocus();
        break;
    case 3:
        m_back->setEnabled(true);
        m_next->setText(QStringLiteral("Next  >>"));
        m_next->setEnabled(true);
        m_localLogs->setFocus();
        break;
    case 2:
        FillWizardEntry();
        m_summary->setPlainText(QStringLiteral("Summary\n\nLog Name:  ") + WizardEntry()->Name().trimmed() +
                                QStringLiteral("\nLog Location:  ") + WizardEntry()->Location().trimmed());
        m_back->setEnabled(true);
        m_next->setEnabled(true);
        m_next->setText(QStringLiteral("Finish"));
        m_next->setFocus();
        break;
    default:
        m_closing = true;
        accept();
        break;
    }
}

void frmDirWizard::UpdateNextButton()
{
    if (currentPage() != 1)
        return;
    const QString folder = m_path->text().trimmed();
    m_next->setEnabled(!folder.isEmpty() && QFileInfo::exists(CArvoDirEntry::settingsFileOf(folder)));
}

QString frmDirWizard::nameOfFolder(const QString& folder)
{
    return RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("name"), QString(),
                                         CArvoDirEntry::settingsFileOf(folder));
}

void frmDirWizard::browse()
{
    const QString folder = DirDialogs::BrowseForLogFolder(this, QStringLiteral("Select a Arvo path"), false);
    if (folder.isEmpty())
        return;
    m_path->setText(folder);
    m_name->setText(nameOfFolder(folder));
    UpdateNextButton();
    if (m_next->isEnabled())
        m_next->setFocus();
}

void frmDirWizard::FillWizardEntry()
{
    m_done = true;
    auto& entry = WizardEntry();
    if (m_optLocal->isChecked()) {
        const int logger = m_localLogs->currentData().toInt();
        entry->setLocation(LocalLogs::LocalLogPaths(logger));
        entry->setName(LocalLogs::LocalLogNames(logger));
    } else {
        const QString folder = m_path->text().trimmed();
        entry->setLocation(folder);
        entry->setName(nameOfFolder(folder));
    }
}

void frmDirWizard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_next->isEnabled())
            next();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmDirWizard::closeEvent(QCloseEvent* event)
{
    if (m_closing || m_done) {
        QDialog::closeEvent(event);
        return;
    }
    if (MsgBox(QStringLiteral("Are you sure that you want to exit this wizard?"), vbYesNo | vbQuestion | vbDefaultButton2) ==
        vbNo) {
        event->ignore();
        return;
    }
    m_closing = true;
    QDialog::closeEvent(event);
}
