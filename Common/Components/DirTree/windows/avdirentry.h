// The log entry editor: a log entry's folder and name, with a folder browser and a reload of the
// name and identifier from the folder's settings file.
#pragma once

#include <QWidget>

#include <memory>

class CArvoDirEntry;
class HoverCommand;
class QLabel;
class QLineEdit;

class AVDirEntry : public QWidget {
    Q_OBJECT
public:
    // How long a look at a log folder is waited for (it may lie on a share that does not answer).
    static constexpr int kFolderAnswerMs = 20000;

    explicit AVDirEntry(QWidget* parent = nullptr);

    std::shared_ptr<CArvoDirEntry> LogEntry() const { return m_entry; }
    // A non-log entry raises &H80040000 "Passed object is not a Log".
    void setLogEntry(const std::shared_ptr<CArvoDirEntry>& entry);

    void browse();
    void ReloadFromLogFolder();

    QLineEdit* txtLogLocation() const { return m_location; }
    QLineEdit* txtLogName() const { return m_name; }
    HoverCommand* cmdBrowse() const { return m_browse; }
    HoverCommand* cmdRefresh() const { return m_refresh; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrangeBoxes();
    void ShowEntry();

    std::shared_ptr<CArvoDirEntry> m_entry;
    QLineEdit* m_location;
    QLineEdit* m_name;
    HoverCommand* m_browse;
    HoverCommand* m_refresh;
    bool m_showing = false;
};
