// The tip of the day window.
#include "capture/shell/periphery/windows/frmtip.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/general/capturefolders.h"
#include "platform/widgetry/windows/textroom.h"
#include "platform/widgetry/windows/twipform.h"

// Builds a dialog that shows one hint at a time and fills it before it is first shown. The
// constructor lays out the widgets, then looks for the tips file and loads it into m_tips, which
// holds the list and the current place. Both loading and the Next Tip button end in
// DisplayCurrentTip, which copies the current text to lblTipText. The label must therefore exist
// before loading starts.
frmTip::frmTip(QWidget* owner, const QString& programFolder) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmTip"));
    setWindowTitle(QStringLiteral("Tip of the Day"));
    resize(Twips::Scale(font()).size(QSize(6300, 3300)));   // 420 x 220 at the design font, larger at a larger one
    auto* layout = new QHBoxLayout(this);
    auto* picture = new QWidget(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setAutoFillBackground(true);
    // A changed copy of the palette is set back, so only this panel takes the Base colour.
    QPalette p = picture->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    picture->setPalette(p);
    auto* text = new QVBoxLayout(picture);
    Label1 = new QLabel(QStringLiteral("Did you know..."), picture);
    QFont f = Label1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    Label1->setFont(f);
    lblTipText = new QLabel(picture);
    // Plain text keeps a tip with "<" or "&" from being read as markup.
    lblTipText->setTextFormat(Qt::PlainText);
    lblTipText->setWordWrap(true);
    lblTipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->addWidget(Label1);
    text->addWidget(lblTipText, 1);
    layout->addWidget(picture, 1);
    auto* buttons = new QVBoxLayout;
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdNextTip = new QPushButton(QStringLiteral("&Next Tip"), this);
    // Without this, Next Tip would become the default button when focused, and Enter would no
    // longer mean OK.
    cmdNextTip->setAutoDefault(false);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdNextTip);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    TextRoom::keepWrappedTextsWhole(this);   // a long tip wraps onto more lines
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdNextTip, &QPushButton::clicked, this, &frmTip::DoNextTip);

    // Form_Load.
    const QString folder = programFolder.isEmpty() ? CaptureFolders::ProgramFolder() : programFolder;
    if (!LoadTips(TipList::FindTipsFile(folder)))
        lblTipText->setText(TipList::MissingFileText());
}

bool frmTip::LoadTips(const QString& sFile)
{
    if (!m_tips.LoadTips(sFile))
        return false;
    DisplayCurrentTip();
    return true;
}

void frmTip::DisplayCurrentTip()
{
    // With an empty list the label keeps what it shows, so the missing-file text survives a click
    // on Next Tip.
    if (m_tips.Count() > 0)
        lblTipText->setText(m_tips.CurrentText());
}

void frmTip::DoNextTip()
{
    m_tips.DoNextTip();
    DisplayCurrentTip();
}
