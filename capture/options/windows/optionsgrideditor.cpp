// The grid editor of the options window's hardware unit pages.
#include "capture/options/windows/optionsgrideditor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

// Lends one hidden text box to whichever grid asks for it and hands the finished text to the
// callback given to Open. An edit ends in Commit or Cancel, reached from eventFilter on Enter,
// Escape or loss of focus. While the box is open the OK button is not the default, and both
// endings make it so again.
OptionsGridEditor::OptionsGridEditor(QWidget* window, QPushButton* okButton) : QObject(window), m_ok(okButton)
{
    m_box = new QLineEdit(window);
    m_box->setObjectName(QStringLiteral("txtInput"));
    m_box->hide();
    m_box->installEventFilter(this);
}

bool OptionsGridEditor::IsOpen() const
{
    return m_box->isVisible();
}

void OptionsGridEditor::Open(QTableWidget* grid, int row, const QString& text, std::function<void(const QString&)> commit)
{
    m_grid = grid;
    m_commit = std::move(commit);
    // Reparenting hides a widget, so the box is placed and shown again after this.
    m_box->setParent(grid->viewport());
    m_box->setText(text);
    m_box->selectAll();
    m_box->setGeometry(grid->visualRect(grid->model()->index(row, 1)).adjusted(0, 0, -1, -1));
    m_ok->setDefault(false);
    m_ok->setAutoDefault(false);
    m_box->show();
    m_box->raise();
    m_box->setFocus();
}

void OptionsGridEditor::Commit()
{
    if (m_commit && m_box->isVisible()) {
        // Moved out and cleared first, so a second Commit, such as one queued by a focus loss,
        // finds nothing to call.
        const auto commit = std::move(m_commit);
        m_commit = nullptr;
        m_box->hide();
        commit(m_box->text());
    }
    m_ok->setDefault(true);
}

void OptionsGridEditor::Cancel()
{
    m_commit = nullptr;
    m_box->hide();
    m_ok->setDefault(true);
}

bool OptionsGridEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_box)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            if (key == Qt::Key_Escape)
                Cancel();
            else
                Commit();
            if (m_grid)
                m_grid->setFocus();
            // Swallows the key, so it does not go on to the window.
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && m_box->isVisible()) {
        QTimer::singleShot(0, this, [this] { Commit(); });
    }
    return QObject::eventFilter(watched, event);
}
