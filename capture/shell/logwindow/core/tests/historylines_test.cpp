// The recent events as a list model: capped, oldest dropped first, and told to views as a row
// removed at the start and a row inserted at the end (what lets a view measure only those rows).
#include "capture/shell/logwindow/core/historylines.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(HistoryLinesTest, AFullListDropsItsOldestLineAsOneRowAtTheStart)
{
    HistoryLines lines(3);
    QSignalSpy removed(&lines, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&lines, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&lines, &QAbstractItemModel::modelReset);
    for (const char* text : {"one", "two", "three", "four", "five"})
        lines.append(QString::fromLatin1(text));
    EXPECT_EQ(lines.lines(), QStringList({"three", "four", "five"}));
    EXPECT_EQ(lines.rowCount(), 3);
    EXPECT_EQ(lines.index(2).data().toString(), QStringLiteral("five"));
    EXPECT_FALSE(lines.index(2).data(Qt::ToolTipRole).isValid());
    ASSERT_EQ(removed.size(), 2);
    for (const auto& r : removed) {
        EXPECT_EQ(r.at(1).toInt(), 0);
        EXPECT_EQ(r.at(2).toInt(), 0);
    }
    ASSERT_EQ(inserted.size(), 5);
    EXPECT_EQ(inserted.last().at(1).toInt(), 2);
    EXPECT_EQ(inserted.last().at(2).toInt(), 2);
    lines.clear();
    EXPECT_EQ(lines.rowCount(), 0);
    EXPECT_EQ(reset.size(), 1);
    lines.clear();
    EXPECT_EQ(reset.size(), 1) << "an empty list is not reset again";
}

}  // namespace
