// The recent events as a list model: capped, oldest dropped first, and told to views as a row
// removed at the start and a row inserted at the end (what lets a view measure only those rows).
#include "capture/shell/logwindow/core/historylines.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(HistoryLinesTest, AFullListDropsItsOldestLineAsOneRowAtTheStart)
{
    HistoryLines lines(3);
    std::vector<std::pair<int, int>> removed;
    std::vector<std::pair<int, int>> inserted;
    int reset = 0;
    QObject::connect(&lines, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        removed.emplace_back(first, last);
    });
    QObject::connect(&lines, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        inserted.emplace_back(first, last);
    });
    QObject::connect(&lines, &QAbstractItemModel::modelReset, [&] { ++reset; });
    for (const char* text : {"one", "two", "three", "four", "five"})
        lines.append(QString::fromLatin1(text));
    EXPECT_EQ(lines.lines(), QStringList({"three", "four", "five"}));
    EXPECT_EQ(lines.rowCount(), 3);
    EXPECT_EQ(lines.index(2).data().toString(), QStringLiteral("five"));
    EXPECT_FALSE(lines.index(2).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {2, 2}, {2, 2}}));
    lines.clear();
    EXPECT_EQ(lines.rowCount(), 0);
    EXPECT_EQ(reset, 1);
    lines.clear();
    EXPECT_EQ(reset, 1) << "an empty list is not reset again";
}

}  // namespace
