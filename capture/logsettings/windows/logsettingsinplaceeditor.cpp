// The in-place editor of the log settings dialog.
#include "capture/logsettings/windows/logsettingsinplaceeditor.h"

#include <QKeyEvent>
#include <QLineEdit>

// Lays one shared QLineEdit, a child of the dialog, over the text being edited and passes the
// result to a callback supplied at opening. Open stores the callback and shows the box; Enter or a
// loss of focus runs Commit, which hands over the text and then calls End, while Escape calls End
// alone. The m_open flag decides whether a focus loss still counts as an edit.
LogSettingsInPlaceEditor::LogSettingsInPlaceEditor(QWidget* dialog) : QObject(dialog)
{
    m_box = new QLineEdit(dialog);
    m_box->setObjectName(QStringLiteral("txtInput"));
    m_box->hide();
    m_box->installEventFilter(this);
    connect(m_box, &QLineEdit::editingFinished, this, [this] {
        if (m_open && !m_box->hasFocus())
            Commit();
    });
}

void LogSettingsInPlaceEditor::Open(const QRect& area, const QString& text, std::function<void(const QString&)> commit)
{
    m_commit = std::move(commit);
    m_box->setGeometry(area);
    m_box->setText(text);
    m_box->selectAll();
    m_open = true;
    emit OpenChanged(true);
    m_box->show();
    m_box->raise();
    m_box->setFocus();
}

void LogSettingsInPlaceEditor::Commit()
{
    if (!m_open)
        return;
    // The callback runs while the editor still counts as open, so it must not call Open itself:
    // the End below would close that new edit at once.
    if (m_commit)
        m_commit(m_box->text());
    End();
}

void LogSettingsInPlaceEditor::End()
{
    m_open = false;   // before hiding: the focus loss that follows copies nothing
    m_commit = nullptr;
    m_box->hide();
    emit OpenChanged(false);
}

bool LogSettingsInPlaceEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Commit();
                return true;   // Enter belongs to the editor, never to OK
            }
            if (key == Qt::Key_Escape) {
                End();
                return true;   // and Escape never to Cancel
            }
        } else if (event->type() == QEvent::FocusOut && m_open) {
            Commit();
        }
    }
    return QObject::eventFilter(watched, event);
}
