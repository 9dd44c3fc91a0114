// A log window's recent events as a list model: the newest last, at most a cap of lines. A line
// added to a full list drops the oldest first; both are told as one row removed at the start and
// one inserted at the end, so a view moves no other row.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

class HistoryLines : public QAbstractListModel {
    Q_OBJECT
public:
    explicit HistoryLines(int cap, QObject* parent = nullptr) : QAbstractListModel(parent), m_cap(cap) {}

    void append(const QString& line);
    void clear();
    const QStringList& lines() const { return m_lines; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const int m_cap;
    QStringList m_lines;
};
