// The 8-byte moment record shared by every component: a day serial and the seconds of that day.
#pragma once

#include <QtGlobal>

// Day 0 is 30 December 1899, day 36526 is 1 January 2000; days before 1899 are negative.
// Seconds run from 0 up to (not including) 86400. A Day of -1 from AdjustForDST marks a local
// time that does not exist (the hour skipped in spring).
struct SDate {
    qint32 Day = 0;
    float Seconds = 0;

    friend bool operator==(const SDate& a, const SDate& b) { return a.Day == b.Day && a.Seconds == b.Seconds; }
    friend bool operator!=(const SDate& a, const SDate& b) { return !(a == b); }
};

static_assert(sizeof(SDate) == 8, "SDate is stored and exchanged as exactly 8 bytes");
