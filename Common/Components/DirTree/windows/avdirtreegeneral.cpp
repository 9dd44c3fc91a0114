// The directory tree's property page.
#include "Common/Components/DirTree/windows/avdirtreegeneral.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include "Common/Components/DirTree/windows/avdirtree.h"

namespace {
constexpr int kTwips = 15;
}

AVDirTree_General::AVDirTree_General(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AVDirTree_General"));
    setWindowTitle(QStringLiteral("General"));
    resize(2865 / kTwips, 2805 / kTwips);
    auto* append = new QGroupBox(QStringLiteral("Append paths to tree entries "), this);
    append->setObjectName(QStringLiteral("mnuFraAppend"));
    append->setGeometry(120 / kTwips, 120 / kTwips, 2595 / kTwips, 1215 / kTwips);
    m_logs = new QCheckBox(QStringLiteral("Logs"), append);
    m_logs->setObjectName(QStringLiteral("chkShowLogPaths"));
    m_logs->move(300 / kTwips, 300 / kTwips);
    m_dirs = new QCheckBox(QStringLiteral("Directories"), append);
    m_dirs->setObjectName(QStringLiteral("chkShowDirPaths"));
    m_dirs->move(300 / kTwips, 660 / kTwips);
    auto* icons = new QGroupBox(QStringLiteral("Icon Size "), this);
    icons->setObjectName(QStringLiteral("fraIconSize"));
    icons->setGeometry(120 / kTwips, 1500 / kTwips, 2595 / kTwips, 1095 / kTwips);
    m_small = new QRadioButton(QStringLiteral("16 x 16 "), icons);
    m_small->setObjectName(QStringLiteral("optIconSmall"));
    m_small->move(240 / kTwips, 300 / kTwips);
    m_large = new QRadioButton(QStringLiteral("32 x 32"), icons);
    m_large->setObjectName(QStringLiteral("optIconLarge"));
    m_large->move(240 / kTwips, 660 / kTwips);
    // Neither option may be set (an icon size that is neither 0 nor 1).
    for (QRadioButton* r : {m_small, m_large})
        r->setAutoExclusive(false);
    auto mark = [this] {
        m_changed = true;
        emit changed();
    };
    connect(m_logs, &QCheckBox::clicked, this, mark);
    connect(m_dirs, &QCheckBox::clicked, this, mark);
    connect(m_small, &QRadioButton::clicked, this, [this, mark] { m_large->setChecked(false); m_small->setChecked(true); mark(); });
    connect(m_large, &QRadioButton::clicked, this, [this, mark] { m_small->setChecked(false); m_large->setChecked(true); mark(); });
}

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
