// The about box of the directory manager.
#include "directories/windows/frmdirabout.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/themeicons.h"
#include "directories/core/dirmanagerstrings.h"
#include "shared/general/sysinfo.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/twipform.h"
#include "shared/general/resstrings.h"

namespace {
// Builds a fixed-size about box from labels and buttons placed in twips, with its texts taken from
// the string resources. The constructor registers those strings before it reads one, and this
// helper makes the wrapped labels, in plain text so that markup in a string is shown as typed. The
// system information button starts a program whose outcome arrives later through a callback.
QLabel* plainLabel(Twips::TwipForm* form, QWidget* parent, const QRect& twips)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    form->place(l, twips);
    return l;
}
}  // namespace

frmDirAbout::frmDirAbout(QWidget* owner) : QDialog(owner)
{
    using namespace DirManagerStrings;
    AddDirectoryManagerStrings();   // the capture program may show this box before the manager window
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* form = new Twips::TwipForm(this);
    // Twips run 1440 to the inch, so 4350 by 2550 is 290 by 170 pixels at 96 dpi.
    form->fixSize(QSize(4350, 2550));
    setWindowTitle(GetResString(2400));

    auto* icon = new QLabel(this);
    icon->setPixmap(ThemeIcons::programIcon().pixmap(32, 32));
    form->move(icon, QPoint(240, 240));
    // The icon was given a position but no size, so the label takes its size from the pixmap.
    icon->adjustSize();

    m_title = plainLabel(form, this, QRect(1050, 240, 3045, 360));
    // font() gives a read-only reference, so a copy is changed and then set back.
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(12);
    m_title->setFont(titleFont);
    m_title->setText(GetResString(2401));
    m_version = plainLabel(form, this, QRect(1050, 660, 3105, 225));
    m_version->setText(QStringLiteral("Version %1.%2.%3").arg(kMajor).arg(kMinor).arg(kRevision));
    m_description = plainLabel(form, this, QRect(1050, 1125, 3105, 630));
    // The major version number is the single value offered to the placeholders in the description.
    m_description->setText(GeneralUtilities::FillPlaceholders(GetResString(2402), {QString::number(kMajor)}));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    form->place(line, QRect(90, 1920, 4170, 30));

    m_sysInfo = new QPushButton(GetResString(2004), this);
    form->place(m_sysInfo, QRect(180, 2040, 1215, 375));
    m_ok = new QPushButton(GetResString(107), this);
    form->place(m_ok, QRect(2940, 2040, 1215, 375));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_sysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(this); });
}

void frmDirAbout::showEvent(QShowEvent* event)
{
    // Over the window it is about, not where the window manager would put a new window.
    ScreenFit::centreOver(this, parentWidget());
    QDialog::showEvent(event);
}

// Static, so it works without an about box. A message appears only if the start failed.
void frmDirAbout::StartSysInfo(QObject* context)
{
    SysInfo::start(context, [](bool started) {
        if (!started)
            MsgBox(GetResString(112), vbOKOnly);
    });
}
