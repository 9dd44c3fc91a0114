// Page 16 of the setup wizard, the log review page.
#include "capture/wizard/windows/fralogcomplete.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/engine/wavehelpers.h"
#include "capture/wizard/core/wizardlogsummary.h"
#include "capture/wizard/windows/logpagesize.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

// Shows a formatted summary of the current log and asks whether another one should be set up.
// LoadPage sets the checkbox from the page that follows and from the run, then BuildLogSummary
// refills the text piece by piece through AppendRichText. SavePage acts on the answer: going
// forward with the box ticked and enabled adds a log and inserts its pages after this one.
// m_lAnotherLog carries the answer from one visit to the next.
FraLogComplete::FraLogComplete(WizardPageHost& host, QWidget* parent)
    : WizardPage(host, WizardPageId::LogComplete, parent)
{
    setObjectName(QStringLiteral("fraLogComplete"));
    auto* finished = new QLabel(QStringLiteral("You have now finished configuring this Logger."), this);
    auto* summaryLabel = new QLabel(QStringLiteral("Settings Summary:"), this);
    rtbSummary = new QTextEdit(this);
    rtbSummary->setObjectName(QStringLiteral("rtbSummary"));
    rtbSummary->setReadOnly(true);
    rtbSummary->setAcceptRichText(false);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    // The pieces set only weight, italics and underline, so family and size come from this
    // default.
    rtbSummary->document()->setDefaultFont(font);
    // A thumb darker than its groove, so the bar reads the way it stands: a thumb lighter than
    // its groove looks like the groove, and the bar as if scrolled to the end.
    rtbSummary->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: palette(base); width: 16px; margin: 16px 0 16px 0; }"
                       "QScrollBar::handle:vertical { background: palette(mid); min-height: 20px; }"
                       "QScrollBar::sub-line:vertical { subcontrol-origin: margin; subcontrol-position: top;"
                       " height: 16px; background: palette(button); }"
                       "QScrollBar::add-line:vertical { subcontrol-origin: margin; subcontrol-position: bottom;"
                       " height: 16px; background: palette(button); }"));
    lblFinishedLogChkboxPrompt = new QLabel(
        QStringLiteral("If you want to re-run this wizard for another Logger, select the checkbox below"), this);
    lblFinishedLogChkboxPrompt->setObjectName(QStringLiteral("lblFinishedLogChkboxPrompt"));
    lblFinishedLogChkboxPrompt->setWordWrap(true);
    chkAnotherLog = new QCheckBox(QStringLiteral("Setup another log"), this);
    chkAnotherLog->setObjectName(QStringLiteral("chkAnotherLog"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(finished);
    layout->addWidget(summaryLabel);
    layout->addWidget(rtbSummary, 1);
    layout->addWidget(lblFinishedLogChkboxPrompt);
    layout->addWidget(chkAnotherLog);

    // Remembered from the operator's own clicks (mouse or keyboard), not from the page's own settings.
    connect(chkAnotherLog, &QCheckBox::clicked, this, [this](bool checked) { m_lAnotherLog = checked ? 1 : 0; });
    resize(LogPageSize::pixels(this->font()));
}

// The flags add up: 1 is bold, 2 italic and 4 underlined, so 5 gives bold underlined text. Text
// goes in at the box's cursor, which makes this an append only while the cursor stands at the end.
void FraLogComplete::AppendRichText(QTextEdit* box, const QString& text, int flags)
{
    QTextCursor cursor = box->textCursor();
    QTextCharFormat format;
    format.setFontWeight(flags & 1 ? QFont::Bold : QFont::Normal);
    format.setFontItalic((flags & 2) != 0);
    format.setFontUnderline((flags & 4) != 0);
    cursor.insertText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), format);
    // textCursor returned a copy; setting it back places the box's cursor behind the new text for
    // the next piece.
    box->setTextCursor(cursor);
}

void FraLogComplete::BuildLogSummary()
{
    WizardRunState& run = Run();
    // Logs count from 1. This check and the next come before the clear, so without a complete
    // entry the box keeps its text.
    if (run.m_iCurrentLog < 1 || run.m_iCurrentLog > WizardLimits::MaxLogs)
        return;
    WizardLogEntry* entry = run.currentEntry();
    if (!entry || !entry->Log || !entry->Stream)
        return;
    rtbSummary->clear();
    const QString device = MultimediaAPI::GetWaveInDeviceName(entry->Stream->SoundCardDevNum());
    for (const RichTextPiece& piece : WizardLogSummary::BuildLogSummary(*entry->Log, *entry->Stream, device))
        AppendRichText(rtbSummary, piece.text, piece.flags);
}

void FraLogComplete::LoadPage(qint32)
{
    const std::shared_ptr<CPage> current = Host().Frame() ? Host().Frame()->CurrentPage() : nullptr;
    const std::shared_ptr<CPage> next = current ? current->NextPage() : nullptr;
    if (next && next->PageID() == WizardPageId::LogName) {
        // The next log's pages follow already.
        chkAnotherLog->setVisible(true);
        // Ticked but disabled, the box states a fact, and SavePage adds no second log for it.
        // setChecked does not emit clicked, so m_lAnotherLog keeps the user's own answer.
        chkAnotherLog->setChecked(true);
        chkAnotherLog->setEnabled(false);
    } else if (Run().m_iEditLogNum != 0) {
        // SavePage also tests for a hidden box, so a tick left from an earlier visit has no
        // effect.
        chkAnotherLog->setVisible(false);
    } else if (!Flow().CanAddLog()) {
        // The run holds as many logs as the program can show: no further one can be asked for.
        chkAnotherLog->setVisible(true);
        chkAnotherLog->setChecked(false);
        chkAnotherLog->setEnabled(false);
    } else {
        chkAnotherLog->setVisible(true);
        chkAnotherLog->setEnabled(true);
        chkAnotherLog->setChecked(m_lAnotherLog != 0);
    }
    // The prompt is shown only when the box can be used. isHidden reads the box's own state,
    // whereas isVisible would also be false while the page is not yet on screen.
    lblFinishedLogChkboxPrompt->setVisible(chkAnotherLog->isEnabled() && !chkAnotherLog->isHidden());

    BuildLogSummary();
    // Appending has left the cursor at the end, so it is moved back and the summary opens at its
    // first line.
    QTextCursor top = rtbSummary->textCursor();
    top.movePosition(QTextCursor::Start);
    rtbSummary->setTextCursor(top);
    rtbSummary->verticalScrollBar()->setValue(0);
}

void FraLogComplete::SavePage(qint32 direction, bool&)
{
    WizardRunState& run = Run();
    if (direction == Backward) {
        // Going back makes the log's last output page the current output again.
        if (WizardLogEntry* entry = run.currentEntry())
            run.m_iCurrentOutput = entry->LastOutputPage;
        return;
    }
    // A ticked box is not enough: LoadPage ticks and disables it when the next log's pages already
    // exist, and acting on it would add another log.
    if (direction != Forward || !chkAnotherLog->isChecked() || !chkAnotherLog->isEnabled() || chkAnotherLog->isHidden())
        return;
    const int added = Flow().AddWizardLog();
    // Zero means that no log was added, so the page chain stays as it is.
    if (added == 0)
        return;
    // The page that follows now is fetched before the new log's pages are inserted.
    std::shared_ptr<CPage> ref = Host().Frame()->CurrentPage()->NextPage();
    Flow().InsertLogPages(run.m_Logs[added].Log, ref);
    // The next review page that offers the choice starts with the box ticked.
    m_lAnotherLog = 1;
}
