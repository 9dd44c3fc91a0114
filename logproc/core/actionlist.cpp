// Rows of the action list.
#include "logproc/core/actionlist.h"

#include <algorithm>

// Keeps the rows in one vector whose keys stay unique because add searches it first; positions
// from callers count from 1 and are shifted here.
bool ActionList::containsKey(const QString& key) const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [&key](const ActionRow& r) { return r.key == key; });
}

bool ActionList::add(ActionRow row)
{
    if (containsKey(row.key))
        return false;
    m_rows.push_back(std::move(row));
    return true;
}

const ActionRow* ActionList::row(qint32 index) const
{
    if (index < 1 || index > count())
        return nullptr;
    return &m_rows[size_t(index - 1)];
}

void ActionList::remove(qint32 index)
{
    if (index < 1 || index > count())
        return;
    m_rows.erase(m_rows.begin() + (index - 1));
}

void ActionList::sortByEfficiency()
{
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const ActionRow& a, const ActionRow& b) {
        // With numbers padded to three digits, text order follows size: P100, P075, P005, then
        // N020 before N005.
        return QString::compare(a.efficiency, b.efficiency, Qt::CaseInsensitive) > 0;
    });
}
