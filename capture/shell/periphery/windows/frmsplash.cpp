// The start-up splash window.
#include "capture/shell/periphery/windows/frmsplash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QSysInfo>

#include "platform/widgetry/windows/themeicons.h"
#include "capture/shell/periphery/core/programversion.h"
#include "capture/shell/periphery/core/splashlayout.h"
#include "platform/widgetry/windows/twipform.h"
#include "platform/widgetry/windows/twips.h"

namespace {
// A step picture: a disc, hollow while the step is pending, filled when it is done.
QPixmap stepPicture(const QColor& colour, bool done)
{
    // The disc is inset by 3 pixels. The pen is 3 wide and reaches 1.5 beyond the outline, so the
    // ring stays 1.5 pixels inside the picture and is not cut off.
    const int size = Twips::toPixels(frmSplash::kImageSize);
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3));
    painter.setBrush(done ? QBrush(colour) : QBrush(Qt::NoBrush));
    painter.drawEllipse(QRectF(3, 3, size - 6, size - 6));
    return p;
}
// Places a label by a rectangle in twips. Plain text format keeps a text holding "<" from being
// read as markup.
QLabel* label(Twips::TwipForm* form, QWidget* parent, const QRect& twips, const QString& text = QString())
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    form->place(l, twips);
    return l;
}
}  // namespace

// Builds the window in twips on a form 6120 wide with margins of 120, so the right-hand labels end
// at 6000 (3240 + 2760). The form must exist before the first label, and Picture1 before the first
// step, as they are the parents or placers of what follows.
frmSplash::frmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    ThemeIcons::useProgramIcon();   // the program's own icon on every window it opens
    m_form = new Twips::TwipForm(this);
    m_form->fixSize(QSize(kInnerWidth, 4200));
    setAutoFillBackground(true);

    auto* logo = label(m_form, this, QRect(120, 120, 3060, 600), ProgramVersion::ProductName());
    QFont big = logo->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    logo->setFont(big);
    logo->setObjectName(QStringLiteral("imgProductLogo"));
    // The column right of the logo reads from the right edge; the copyright line, below the logo's
    // foot, may take the whole width it needs.
    lblVersion = label(m_form, this, QRect(3240, 120, 2760, 255));
    lblCompany = label(m_form, this, QRect(3240, 420, 2760, 255));
    lblCopyright = label(m_form, this, QRect(120, 720, 5880, 255));
    for (QLabel* l : {lblVersion, lblCompany, lblCopyright})
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblPlatform = label(m_form, this, QRect(120, 1020, 3720, 255));
    lblRelease = label(m_form, this, QRect(3960, 1020, 2040, 255));
    lblCurrentAction = label(m_form, this, QRect(120, 1380, 5880, 255), QStringLiteral("Starting Arvo"));
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    m_form->place(Picture1, QRect(0, 1740, kInnerWidth, kStripHeight));
    lblWarning = label(m_form, this, QRect(120, 3120, 5880, 900),
                       QStringLiteral("This program is protected by copyright law. Unauthorised copying or "
                                      "distribution of it, or of any part of it, is forbidden."));
    lblWarning->setWordWrap(true);

    // Element 0 of each array is the template; it is never one of the steps.
    imgIcon << makeStep(0);
    // Its font and alignment are copied by setNumberIcons to each caption made later, so a change
    // of caption style belongs here.
    lblIconDescription << label(m_form, Picture1, QRect(0, 0, 1440, kCaptionHeight));
    lblIconDescription[0]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont small = lblIconDescription[0]->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblIconDescription[0]->setFont(small);
    lblIconDescription[0]->hide();

    const QColor pending = palette().color(QPalette::Mid);
    const QColor done = palette().color(QPalette::Highlight);
    const struct {
        const char* key;
        bool done;
    } keys[] = {{"LOCAL", false}, {"LOCALON", true},   {"RECENG", false},   {"RECENGON", true},
                {"OPENLOGS", false}, {"OPENLOGSON", true}, {"SERVICES", false}, {"SERVICESON", true}};
    // Each step has two keys, the plain one for pending and the one ending in ON for done. The
    // pictures are drawn once, in the palette's colours at this moment.
    for (const auto& k : keys)
        imgIconList.insert(QString::fromLatin1(k.key), stepPicture(k.done ? done : pending, k.done));

    // Form_Load.
    lblVersion->setText(ProgramVersion::VersionText());
    lblCompany->setText(ProgramVersion::CompanyName());
    lblCopyright->setText(ProgramVersion::LegalCopyright());
    lblPlatform->setText(PlatformName());
    lblRelease->setText(QSysInfo::kernelVersion());
}

frmSplash::~frmSplash() = default;

// The picture label starts hidden; setNumberIcons shows it when the step is in use.
QLabel* frmSplash::makeStep(int index)
{
    auto* img = new QLabel(Picture1);
    img->setObjectName(QStringLiteral("imgIcon%1").arg(index));
    const Twips::Scale scale(font());
    img->resize(scale.x(kImageSize), scale.y(kImageSize));
    img->hide();
    return img;
}

// Returns an empty text when the file cannot be opened or has no such line. Reading stops at 64
// KB, which bounds the work whatever file is named.
QString frmSplash::PlatformName(const QString& osReleaseFile)
{
    QFile f(osReleaseFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = f.read(64 * 1024).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        // The prefix is 12 characters long. The line PRETTY_NAME="Some System 1" gives "Some
        // System 1" with its quotes, and the step below strips them.
        QString value = QString::fromUtf8(line.mid(12)).trimmed();
        // Strips the quotes when the same mark stands at both ends; the length test keeps a lone
        // quote from counting as a pair.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

void frmSplash::setFloating(bool floating)
{
    m_floating = floating;
    // A hint to the window manager; the window keeps its place and size and is not activated.
    const QRect geometry = this->geometry();
    // Changing a window flag makes Qt hide the window, so its visibility and geometry are noted
    // first and restored afterwards.
    const bool wasVisible = isVisible();
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    setGeometry(geometry);
    if (wasVisible)
        show();
}

// Sets how many steps the strip shows. Labels are made once and reused: going from 4 steps to 2
// hides steps 3 and 4, and going back to 4 shows them again without their old pictures. The two
// lists grow together, so one index serves both.
void frmSplash::setNumberIcons(qint16 n)
{
    if (n <= 0) {
        for (int i = 1; i < imgIcon.size(); ++i) {
            imgIcon[i]->clear();
            imgIcon[i]->hide();
            lblIconDescription[i]->clear();
        }
        // A negative count is stored as 0.
        m_count = qMax<qint16>(n, 0);
        return;
    }
    for (int i = 1; i <= n; ++i) {
        if (i >= imgIcon.size()) {
            // The index rises by one each time, so the appended label lands exactly at position i.
            imgIcon << makeStep(i);
            auto* caption = new QLabel(Picture1);
            caption->setObjectName(QStringLiteral("lblIconDescription%1").arg(i));
            caption->setTextFormat(Qt::PlainText);
            caption->setAlignment(lblIconDescription[0]->alignment());
            caption->setFont(lblIconDescription[0]->font());
            lblIconDescription << caption;
        }
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        imgIcon[i]->show();
        lblIconDescription[i]->show();
    }
    for (int i = n + 1; i < imgIcon.size(); ++i) {
        imgIcon[i]->clear();
        imgIcon[i]->hide();
        lblIconDescription[i]->hide();
    }
    m_count = n;
    placeSteps();
}

// Spreads the steps in use over the strip. The layout works in twips, and the scale turns its
// result into pixels for the current font.
void frmSplash::placeSteps()
{
    if (m_count <= 0)
        return;
    const auto steps =
        SplashLayout::Layout(kInnerWidth, kStripHeight, m_count, QSizeF(kImageSize, kImageSize), kCaptionHeight);
    const Twips::Scale scale(font());
    for (int i = 1; i <= m_count; ++i) {
        // The layout counts from 0 but the labels from 1, as element 0 is the template: label 1
        // takes steps[0].
        imgIcon[i]->setGeometry(scale.rect(steps[i - 1].image.toRect()));
        lblIconDescription[i]->setGeometry(scale.rect(steps[i - 1].caption.toRect()));
    }
}

void frmSplash::changeEvent(QEvent* event)
{
    // The twip scale depends on the font, so the steps must be placed again when it changes.
    if (event->type() == QEvent::FontChange)
        placeSteps();
    QWidget::changeEvent(event);
}

// Valid indexes run from 1 to the current count, so setNumberIcons comes first; others are
// ignored. An unknown key keeps the old picture but is still recorded, along with the caption.
void frmSplash::SetIconInfo(qint16 index, const QString& key, const QString& caption)
{
    if (index < 1 || index > m_count)
        return;
    const auto it = imgIconList.constFind(key);
    if (it != imgIconList.constEnd())
        imgIcon[index]->setPixmap(*it);
    imgIcon[index]->setProperty("tag", key);
    // Painted at once, since start-up work may keep the event loop from running for a while.
    imgIcon[index]->repaint();
    lblIconDescription[index]->setText(caption);
    m_lastChanged = index;
}

// Returns 0 when no step has the key, which is unambiguous because the template has no tag. With
// the same key on two steps, the higher index wins.
qint32 frmSplash::GetIconIndex(const QString& key) const
{
    qint32 found = 0;
    // An unset tag reads as an empty text, so the validity test keeps an empty key from matching
    // steps that were never given one.
    for (int i = 0; i < imgIcon.size(); ++i)
        if (imgIcon[i]->property("tag").toString() == key && imgIcon[i]->property("tag").isValid())
            found = i;
    return found;
}

void frmSplash::setCurrentAction(const QString& text)
{
    lblCurrentAction->setText(text);
    lblCurrentAction->repaint();
    // Pending events are handled inside this call, so other slots may run before it returns.
    QCoreApplication::processEvents();
}

void frmSplash::Unload()
{
    setNumberIcons(0);
    m_lastChanged = 0;
}

void frmSplash::closeEvent(QCloseEvent* event)
{
    Unload();
    QWidget::closeEvent(event);
}

void frmSplash::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Lets the window be painted before the caller goes on with the start.
    QCoreApplication::processEvents();
}
