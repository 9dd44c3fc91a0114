/*
 * Keeps the bounded list of lines and wraps each change in the model's begin and end calls, so
 * attached views stay in step.
 */
#include "capture/shell/logwindow/core/historylines.h"

void HistoryLines::append(const QString& line)
{
    if (m_lines.size() >= m_cap) {
        // With a cap of 100 and 100 lines held, drop is 1 and just row 0 goes.
        const int drop = int(m_lines.size()) - m_cap + 1;
        beginRemoveRows(QModelIndex(), 0, drop - 1);
        m_lines.remove(0, drop);
        endRemoveRows();
    }
    const int row = int(m_lines.size());
    beginInsertRows(QModelIndex(), row, row);
    m_lines.append(line);
    endInsertRows();
}

void HistoryLines::clear()
{
    // An empty list causes no model reset.
    if (m_lines.isEmpty())
        return;
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

int HistoryLines::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant HistoryLines::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size() || role != Qt::DisplayRole)
        return {};
    return m_lines.at(index.row());
}
