// The directory tree's property page "General": path suffixes and icon size.
#pragma once

#include <QList>
#include <QWidget>

class AVDirTree;
class QCheckBox;
class QRadioButton;

class AVDirTree_General : public QWidget {
    Q_OBJECT
public:
    explicit AVDirTree_General(QWidget* parent = nullptr);

    // The controls the page edits; only the first is read and written.
    void SelectionChanged(const QList<AVDirTree*>& selected);
    void ApplyChanges(const QList<AVDirTree*>& selected);
    bool Changed() const { return m_changed; }

    QCheckBox* chkShowLogPaths() const { return m_logs; }
    QCheckBox* chkShowDirPaths() const { return m_dirs; }
    QRadioButton* optIconSmall() const { return m_small; }
    QRadioButton* optIconLarge() const { return m_large; }

signals:
    void changed();

private:
    QCheckBox* m_logs;
    QCheckBox* m_dirs;
    QRadioButton* m_small;
    QRadioButton* m_large;
    bool m_changed = false;
};
