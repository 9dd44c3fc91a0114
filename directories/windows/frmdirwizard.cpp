// The add-log wizard of the directory manager.
#include "directories/windows/frmdirwizard.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

#include "directories/core/locallogs.h"
#include "directories/windows/dirdialogs.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/twipform.h"
#include "shared/logtypes/carvodirentry.h"

namespace {
// The label is a child of the page it sits on, so it is hidden with it. PlainText keeps a text
// with angle brackets from being drawn as rich text.
QLabel* textLabel(Twips::TwipForm* form, QWidget* parent, const QString& text, const QRect& twips)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    form->place(l, twips);
    return l;
}

// The caption of an option, wrapping onto a second line where the page is narrower than the caption:
// a label beside the option's indicator that picks the option when clicked and is greyed with it.
class OptionCaption : public QLabel {
public:
    // The caption is a sibling of the radio button, not its child, so disabling the button does
    // not reach it by itself. The event filter installed here carries that state over. The
    // accessible name goes on the button because it has no text of its own.
    OptionCaption(QRadioButton* option, const QString& text) : QLabel(text, option->parentWidget()), m_option(option)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        option->setAccessibleName(text);
        option->installEventFilter(this);
    }

protected:
    // The release counts only inside the caption, so dragging off it before letting go leaves the
    // choice alone. Going through click() lets the radio group untick the other option as usual.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_option->isEnabled() && rect().contains(event->position().toPoint()))
            m_option->click();
        QLabel::mouseReleaseEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_option && event->type() == QEvent::EnabledChange)
            setEnabled(m_option->isEnabled());
        return QLabel::eventFilter(watched, event);
    }

private:
    QRadioButton* m_option;
};

// The indicator spans 480 to 780 twips and the caption starts at 780, 30 lower. For top 840 the
// caption lies at 870 and is 480 high, which leaves room for a second line. Only the button is
// returned; the page owns both widgets.
QRadioButton* option(Twips::TwipForm* form, QWidget* page, const QString& text, int top)
{
    auto* button = new QRadioButton(page);
    form->place(button, QRect(480, top, 300, 300));
    auto* caption = new OptionCaption(button, text);
    form->place(caption, QRect(780, top + 30, 3960, 480));
    return button;
}
}  // namespace

// One entry for the whole program, made at the first call and shared by every wizard. It outlives
// the dialog, so a caller can read it afterwards, and it keeps its old values until Cancel or
// FillWizardEntry writes new ones.
std::shared_ptr<CArvoDirEntry>& frmDirWizard::WizardEntry()
{
    static std::shared_ptr<CArvoDirEntry> entry = std::make_shared<CArvoDirEntry>();
    return entry;
}

frmDirWizard::frmDirWizard(bool local, QWidget* owner) : QDialog(owner), m_local(local)
{
    setWindowTitle(QStringLiteral("Add Log Wizard"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* form = new Twips::TwipForm(this);
    form->fixSize(QSize(4905, 3510));
    // The four pages lie on the same rectangle and start hidden; ShowWizardPage shows one at a
    // time. Their indexes are the page numbers used in m_order: 0 the choice, 1 the folder, 2 the
    // summary, 3 the local logs.
    for (int i = 0; i < 4; ++i) {
        auto* f = new QFrame(this);
        form->place(f, QRect(0, 0, 4875, 2775));
        f->hide();
        m_pages << f;
    }
    textLabel(form, m_pages[0], QStringLiteral("Choose where the log is stored"), QRect(240, 240, 4400, 300));
    m_optLocal = option(form, m_pages[0], QStringLiteral("Select a log from this machine."), 840);
    m_optRemote = option(form, m_pages[0], QStringLiteral("Select a log from another machine on the network."), 1320);
    m_optRemote->setChecked(true);

    textLabel(form, m_pages[1], QStringLiteral("Click the Browse button to select the location of the new log."),
              QRect(240, 240, 4400, 500));
    m_path = new QLineEdit(m_pages[1]);
    form->place(m_path, QRect(240, 900, 3200, 315));
    m_browse = new QPushButton(QStringLiteral("Browse"), m_pages[1]);
    form->place(m_browse, QRect(3540, 900, 1035, 315));
    textLabel(form, m_pages[1], QStringLiteral("Name"), QRect(240, 1500, 800, 300));
    m_name = textLabel(form, m_pages[1], QString(), QRect(1080, 1500, 3500, 315));
    m_name->setFrameShape(QFrame::Panel);
    m_name->setFrameShadow(QFrame::Sunken);

    m_summary = new QPlainTextEdit(m_pages[2]);
    m_summary->setReadOnly(true);
    form->place(m_summary, QRect(240, 240, 4400, 2300));
    m_summary->setBackgroundRole(QPalette::Button);

    textLabel(form, m_pages[3], QStringLiteral("Select the log that you would like to add the drop down list"),
              QRect(240, 240, 4400, 500));
    m_localLogs = new QComboBox(m_pages[3]);
    form->place(m_localLogs, QRect(240, 900, 4300, 315));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    form->place(line, QRect(0, 2940, 4905, 30));
    m_back = new QPushButton(QStringLiteral("<<  Back"), this);
    form->place(m_back, QRect(1620, 3120, 1035, 315));
    m_next = new QPushButton(QStringLiteral("Next  >>"), this);
    form->place(m_next, QRect(2640, 3120, 1035, 315));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    form->place(m_cancel, QRect(3780, 3120, 1035, 315));
    // Without auto-default a focused button does not take Return as its own click, so the key
    // reaches keyPressEvent, where it means Next.
    for (QPushButton* b : {m_back, m_next, m_cancel, m_browse})
        b->setAutoDefault(false);

    connect(m_next, &QPushButton::clicked, this, &frmDirWizard::next);
    connect(m_back, &QPushButton::clicked, this, &frmDirWizard::back);
    connect(m_browse, &QPushButton::clicked, this, &frmDirWizard::browse);
    connect(m_path, &QLineEdit::textChanged, this, &frmDirWizard::UpdateNextButton);
    // The name "CANCEL" is how a caller tells this way out. m_closing is set before reject() so
    // that a close event would not ask for confirmation.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        WizardEntry()->setName(QStringLiteral("CANCEL"));
        m_closing = true;
        reject();
    });

    // The local option can be picked only when at least one log is configured; otherwise the
    // remote option, ticked above, remains the choice. Each list item carries its logger number as
    // data, which FillWizardEntry reads back.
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
    // 99 is not a page but the end of the wizard. m_previous is still -1 here, so the first
    // ShowWizardPage has no page to hide.
    m_order = {0, 1, 2, 99};
    m_position = 0;
    ShowWizardPage();
}

// Does not test whether Next is enabled; a caller other than the button has to do that, as
// keyPressEvent does. Stepping past the summary reaches 99 and accepts the dialog.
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
    // The second step is settled on leaving the first page and must be written before the new page
    // is looked up. With the local option ticked the order becomes 0, 3, 2, 99, so position 1
    // shows page 3; going back and picking remote restores page 1.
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
        // The entry is filled first because the summary text is read from it. This happens on each
        // arrival, so a choice changed after Back shows up here.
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

// The typed or chosen folder is looked at by a worker (it may lie on a share that does not answer):
// Next waits, disabled, for the answer about the folder the box still holds.
void frmDirWizard::UpdateNextButton()
{
    // An answer may arrive after the user has left the folder page. The other pages set Next
    // themselves, and this must not overrule them.
    if (currentPage() != 1)
        return;
    const QString folder = m_path->text().trimmed();
    // A folder already answered is not looked at again, so returning to this page enables or
    // disables Next at once.
    if (folder == m_looked.folder && m_looked.answered) {
        m_next->setEnabled(m_looked.facts.isLog);
        return;
    }
    m_next->setEnabled(false);
    // The folder is noted before the worker starts, since the answer is matched against it. If the
    // box goes from one folder to another meanwhile, the first answer no longer matches and is
    // dropped.
    m_looked = {folder, false, {}};
    if (folder.isEmpty())
        return;
    OffLoop::Run(
        QStringLiteral("Looking at the log folder ") + folder, this, [folder] { return CArvoDirEntry::ReadLogFolder(folder); },
        [this, folder](const CArvoDirEntry::LogFolderFacts& facts) {
            if (m_looked.folder != folder)
                return;   // the box holds another folder by now
            m_looked = {folder, true, facts};
            // The flag is cleared as it is read, so one Browse updates the shown name once;
            // folders typed by hand leave the label as it was.
            if (std::exchange(m_nameFromLook, false))
                m_name->setText(facts.storedName);
            // The answer is stored by now, so this call takes the early branch and sets Next
            // without starting another look.
            UpdateNextButton();
            if (m_focusNextWhenLooked && m_next->isEnabled())
                m_next->setFocus();
            m_focusNextWhenLooked = false;
        });
}

void frmDirWizard::browse()
{
    const QString folder = DirDialogs::BrowseForLogFolder(this, QStringLiteral("Select a Arvo path"), false);
    if (folder.isEmpty())
        return;
    // The name shown and Next's focus follow once the folder has been looked at.
    m_nameFromLook = true;
    m_focusNextWhenLooked = true;
    // Forgetting the last look forces a fresh one even for the same folder. It has to precede
    // setText, whose textChanged signal already runs UpdateNextButton.
    m_looked = {};
    m_path->setText(folder);
    // setText emits no textChanged when the text stays the same, so the look is asked for here as
    // well.
    UpdateNextButton();
}

void frmDirWizard::FillWizardEntry()
{
    // From here on closeEvent no longer asks, even if the user goes back a page, because nothing
    // resets this flag.
    m_done = true;
    auto& entry = WizardEntry();
    if (m_optLocal->isChecked()) {
        const int logger = m_localLogs->currentData().toInt();
        entry->setLocation(LocalLogs::LocalLogPaths(logger));
        entry->setName(LocalLogs::LocalLogNames(logger));
    } else {
        // Next is enabled only once the folder in the box has been looked at.
        const QString folder = m_path->text().trimmed();
        entry->setLocation(folder);
        // The stored name is used only if it belongs to the folder now in the box; otherwise the
        // name is left empty.
        entry->setName(m_looked.folder == folder ? m_looked.facts.storedName : QString());
    }
}

void frmDirWizard::keyPressEvent(QKeyEvent* event)
{
    // Return is handled here so that it means Next on each page. While Next is disabled the key is
    // swallowed.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_next->isEnabled())
            next();
        event->accept();
        return;
    }
    // QDialog would answer Escape with reject(), which skips the question in closeEvent; close()
    // goes through it.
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
    // No is the preselected answer. Ignoring the event keeps the wizard open with its page and
    // entries unchanged.
    if (MsgBox(QStringLiteral("Are you sure that you want to exit this wizard?"), vbYesNo | vbQuestion | vbDefaultButton2) ==
        vbNo) {
        event->ignore();
        return;
    }
    m_closing = true;
    QDialog::closeEvent(event);
}
