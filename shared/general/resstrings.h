// The program's string table: captions and fixed texts of windows by number. Each library adds the
// numbers its windows use; a number nobody added gives an empty text.
#pragma once

#include <QHash>
#include <QString>

QString GetResString(int id);
// Adds (or replaces) entries of the program-wide table.
void AddResStrings(const QHash<int, QString>& strings);
