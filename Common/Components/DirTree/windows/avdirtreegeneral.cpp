// The directory tree's property page.
#include "Common/Components/DirTree/windows/avdirtreegeneral.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Common/Components/DirTree/windows/avdirtree.h"

namespace {
// Twips are 1/1440 inch, so 15 of them make one pixel at 96 dpi; a margin of 240 becomes 16
// pixels.
constexpr int kTwips = 15;
}

// The page holds its own copy of the settings: SelectionChanged loads it from a tree, clicks alter
// only the boxes and options here, and ApplyChanges writes it back.
AVDirTree_General::AVDirTree_General(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AVDirTree_General"));
    setWindowTitle(QStringLiteral("General"));
    // Laid out at the designed margins (twips), growing with its captions at a larger font.
    auto* append = new QGroupBox(QStringLiteral("Append paths to tree entries "), this);
    append->setObjectName(QStringLiteral("mnuFraAppend"));
    m_logs = new QCheckBox(QStringLiteral("Logs"), append);
    m_logs->setObjectName(QStringLiteral("chkShowLogPaths"));
    m_dirs = new QCheckBox(QStringLiteral("Directories"), append);
    m_dirs->setObjectName(QStringLiteral("chkShowDirPaths"));
    auto* icons = new QGroupBox(QStringLiteral("Icon Size "), this);
    icons->setObjectName(QStringLiteral("fraIconSize"));
    m_small = new QRadioButton(QStringLiteral("16 x 16 "), icons);
    m_small->setObjectName(QStringLiteral("optIconSmall"));
    m_large = new QRadioButton(QStringLiteral("32 x 32"), icons);
    m_large->setObjectName(QStringLiteral("optIconLarge"));
    // The layouts must be set on the boxes before the widgets are added below, because layout() is
    // null until then.
    for (QGroupBox* box : {append, icons}) {
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(240 / kTwips, 120 / kTwips, 120 / kTwips, 120 / kTwips);
    }
    append->layout()->addWidget(m_logs);
    append->layout()->addWidget(m_dirs);
    icons->layout()->addWidget(m_small);
    icons->layout()->addWidget(m_large);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(120 / kTwips, 120 / kTwips, 120 / kTwips, 120 / kTwips);
    page->addWidget(append);
    page->addWidget(icons);
    page->addStretch(1);
    // The designed size, 191 by 187 pixels, is only a lower bound. sizeHint() is asked after
    // everything is in the layouts, so larger captions widen the page.
    resize(qMax(2865 / kTwips, sizeHint().width()), qMax(2805 / kTwips, sizeHint().height()));
    // Neither option may be set (an icon size that is neither 0 nor 1).
    for (QRadioButton* r : {m_small, m_large})
        r->setAutoExclusive(false);
    auto mark = [this] {
        m_changed = true;
        emit changed();
    };
    // clicked comes from the user and not from setChecked, so loading values in SelectionChanged
    // does not mark the page as changed.
    connect(m_logs, &QCheckBox::clicked, this, mark);
    connect(m_dirs, &QCheckBox::clicked, this, mark);
    // With auto-exclusion off, the two options must clear each other by hand. The clicked one is
    // also set again, since a second click would otherwise switch it off.
    connect(m_small, &QRadioButton::clicked, this, [this, mark] { m_large->setChecked(false); m_small->setChecked(true); mark(); });
    connect(m_large, &QRadioButton::clicked, this, [this, mark] { m_small->setChecked(false); m_large->setChecked(true); mark(); });
}

// Without a first tree the page keeps its values and its changed state. An icon size such as 2
// leaves both options off.
void AVDirTree_General::SelectionChanged(const QList<AVDirTree*>& selected)
{
    if (selected.isEmpty() || !selected.first())
        return;
    AVDirTree* tree = selected.first();
    m_dirs->setChecked(tree->ShowDirPaths());
    m_logs->setChecked(tree->ShowLogPaths());
    m_large->setChecked(tree->IconSize() == 1);
    m_small->setChecked(tree->IconSize() == 0);
    m_changed = false;
}

// Writes all three settings, whichever was clicked; the large option is stored as 1, anything else
// as 0.
void AVDirTree_General::ApplyChanges(const QList<AVDirTree*>& selected)
{
    if (selected.isEmpty() || !selected.first())
        return;
    AVDirTree* tree = selected.first();
    tree->setShowDirPaths(m_dirs->isChecked());
    tree->setShowLogPaths(m_logs->isChecked());
    tree->setIconSize(m_large->isChecked() ? 1 : 0);
    m_changed = false;
}
