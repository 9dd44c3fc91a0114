// The log settings dialog's one in-place editor: a hidden text box laid over the text being edited
// (an output's name, a serial source's tags). Enter or leaving the box copies the text back, Escape
// drops it; neither reaches the dialog's OK or Cancel.
#pragma once

#include <QObject>
#include <QRect>

#include <functional>

class QLineEdit;
class QWidget;

class LogSettingsInPlaceEditor : public QObject {
    Q_OBJECT
public:
    explicit LogSettingsInPlaceEditor(QWidget* dialog);

    QLineEdit* txtInput() const { return m_box; }
    bool IsOpen() const { return m_open; }
    // Shows the box over `area` (the dialog's coordinates) holding `text`, selected; `commit` takes
    // the edited text.
    void Open(const QRect& area, const QString& text, std::function<void(const QString&)> commit);
    // Copies the text back and closes (EndEditCommit); closes without copying (EndEdit).
    void Commit();
    void End();

signals:
    void OpenChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_box = nullptr;
    bool m_open = false;
    std::function<void(const QString&)> m_commit;
};
