// The number a text starts with, as the settings forms read typed or stored numbers.
#pragma once

#include <QString>

// "12abc" gives 12, " -3.5x" gives -3.5, "abc" and "" give 0. Blanks before the number are skipped.
double leadingNumber(const QString& text);
