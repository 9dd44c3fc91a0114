// The disk space planner window: one planner filling the window, the saved hours of its editable
// log for the opener, and a question before closing with unsaved edits. It opens where it was left,
// or centred over its owner the first time, its whole frame in the screen's free area.
#pragma once

#include <QWidget>

class CLog;
class uDiskSpaceCalc;

class frmDiskSpaceCalc : public QWidget {
    Q_OBJECT
public:
    explicit frmDiskSpaceCalc(QWidget* parent = nullptr);
    ~frmDiskSpaceCalc() override;

    uDiskSpaceCalc* uDiskSpaceCalc1() const { return m_planner; }
    qint32 SavedStandardHours = -1;
    qint32 SavedArchiveHours = -1;
    qint32 SavedDeleteHours = -1;

signals:
    void SaveLog(CLog& log);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // 7125 x 4140 twips at the window's font, and never smaller than the planner needs to show its
    // tool bar and chart whole: the window grows with a larger desktop font.
    QSize sizeAtFont() const;
    uDiskSpaceCalc* m_planner;
    bool m_placed = false;   // a place of its own was stored
};
