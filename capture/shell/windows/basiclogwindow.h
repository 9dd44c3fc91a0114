// A plain log window for the main window's list: the log's number, name and state, and its
// recorder. It stands where the full log window is not linked in.
#pragma once

#include "capture/shell/core/ilogwindow.h"

#include <QWidget>

#include <memory>

class QLabel;

class BasicLogWindow : public QWidget, public ILogWindow {
    Q_OBJECT
public:
    explicit BasicLogWindow(QWidget* parent = nullptr);
    ~BasicLogWindow() override;

    qint16 logNum() const override { return m_logNum; }
    void setLogNum(qint16 number) override;
    CLogRecorder* Logger() const override { return m_recorder.get(); }
    void Clean() override;
    void ShowWindow() override;
    void SetDisplayStatus(int status, const QString& toolTip) override;
    void MoveTo(int leftTwips, int topTwips) override;

    QLabel* lblName = nullptr;
    QLabel* lblState = nullptr;
    QLabel* lblDLS = nullptr;

private:
    void refresh();
    qint16 m_logNum = 0;
    std::unique_ptr<CLogRecorder> m_recorder;
};
