// The about box of the directory manager.
#include "directories/windows/frmdirabout.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "directories/core/dirmanagerstrings.h"
#include "shared/general/sysinfo.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/twips.h"
#include "shared/general/resstrings.h"

namespace {
QLabel* plainLabel(QWidget* parent, const QRect& twips)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setGeometry(Twips::toPixels(twips));
    return l;
}
}  // namespace

frmDirAbout::frmDirAbout(QWidget* owner) : QDialog(owner)
{
    using namespace DirManagerStrings;
    AddDirectoryManagerStrings();   // the capture program may show this box before the manager window
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toPixels(4350), Twips::toPixels(2550));
    setWindowTitle(GetResString(2400));

    auto* icon = new QLabel(this);
    const QIcon appIcon = qApp->windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DirIcon) : qApp->windowIcon();
    icon->setPixmap(appIcon.pixmap(32, 32));
    icon->move(Twips::toPixels(240), Twips::toPixels(240));
    icon->adjustSize();

    m_title = plainLabel(this, QRect(1050, 240, 3045, 360));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(12);
    m_title->setFont(titleFont);
    m_title->setText(GetResString(2401));
    m_version = plainLabel(this, QRect(1050, 660, 3105, 225));
    m_version->setText(QStringLiteral("Version %1.%2.%3").arg(kMajor).arg(kMinor).arg(kRevision));
    m_description = plainLabel(this, QRect(1050, 1125, 3105, 630));
    m_description->setText(GeneralUtilities::FillPlaceholders(GetResString(2402), {QString::number(kMajor)}));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(Twips::toPixels(QRect(90, 1920, 4170, 30)));

    m_sysInfo = new QPushButton(GetResString(2004), this);
    m_sysInfo->setGeometry(Twips::toPixels(QRect(180, 2040, 1215, 375)));
    m_ok = new QPushButton(GetResString(107), this);
    m_ok->setGeometry(Twips::toPixels(QRect(2940, 2040, 1215, 375)));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_sysInfo, &QPushButton::clicked, this, [] { StartSysInfo(); });
}

void frmDirAbout::StartSysInfo()
{
    if (!SysInfo::start())
        MsgBox(GetResString(112), vbOKOnly);
}
