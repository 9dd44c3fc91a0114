// The DLS access log window ("ZIR Transaction Log"): the access log's entries, newest last. The
// close box only hides it; the program's end closes it for good.
#pragma once

#include <QWidget>

#include <memory>

class GrowingText;
class QPlainTextEdit;
class ZirAccessLog;

class frmZIRLog : public QWidget {
    Q_OBJECT
public:
    explicit frmZIRLog(ZirAccessLog& log, QWidget* parent = nullptr);
    ~frmZIRLog() override;

    QPlainTextEdit* txtLog() const { return m_txtLog; }
    // Set when the program ends: the next close really closes.
    void setUnloading(bool unloading) { m_unloading = unloading; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showText();

    ZirAccessLog& m_log;
    QPlainTextEdit* m_txtLog;
    std::unique_ptr<GrowingText> m_entries;  // only an entry's own lines are laid out when it comes
    bool m_unloading = false;
};
