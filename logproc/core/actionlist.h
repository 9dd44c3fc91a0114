// The rows of the action list: one per hour to act on, in the order the work takes them.
#pragma once

#include "logproc/core/clogprocessentry.h"

#include <QString>

#include <memory>
#include <vector>

struct ActionRow {
    QString key;          // the entry's Reference
    QString logName;      // "Log Name"
    QString logTime;      // "Log Time"
    QString actionTime;   // "Action Time"
    QString action;       // "Action"
    QString efficiency;   // "Efficiency" (sort key, not shown)
    QString logTimeSerial;
    std::shared_ptr<CLogProcessEntry> entry;
};

class ActionList {
public:
    qint32 count() const { return qint32(m_rows.size()); }
    bool containsKey(const QString& key) const;
    // Fails (false) when the key already exists.
    bool add(ActionRow row);
    const ActionRow* row(qint32 index) const;   // 1-based; nothing outside
    void remove(qint32 index);                  // 1-based; nothing outside
    void clear() { m_rows.clear(); }
    // Descending by efficiency text: every "P" row before every "N" row, larger texts first; rows with
    // equal texts keep their order.
    void sortByEfficiency();
    const std::vector<ActionRow>& rows() const { return m_rows; }

private:
    std::vector<ActionRow> m_rows;
};
