// The silence detection and silence alarm pages of the setup wizard without their controls: reading
// the typed numbers in the system's number format, the period check, and what both pages store.
// Every number is read, checked and shown through one QLocale, so a "1,5" typed under a German
// locale is the same 1.5 seconds the page shows back.
#pragma once

#include "capture/wizard/core/wizardnotice.h"

#include <QLocale>

#include <optional>

class CLog;

namespace WizardSilenceChecks {

// Entries of the mode list, in list order (index = the log's mode).
QStringList ModeEntries();

// The whole text as a number in the locale's format (blanks around it allowed); nothing when it is
// not a finite number.
std::optional<double> ParseNumber(const QString& text, const QLocale& locale);
// The number the text starts with in the locale's format; 0 when it starts with none.
double LeadingNumber(const QString& text, const QLocale& locale);

// The period check while detection is on: a number above 0 and at most 60 seconds that comes to at
// least a tenth of a second.
std::optional<WizardNotice> CheckPeriod(const QString& text, const QLocale& locale);
// Whole tenths of a number of seconds, rounded down, limited to the range of an int.
int PeriodTenths(double seconds);
// A period in tenths as the page shows it: seconds in their shortest form (20 "2", 15 "1.5").
QString PeriodText(int tenths, const QLocale& locale);

// What the page shows for stored values the controls cannot hold.
int SliderThreshold(int stored);   // 0..100
int ModeIndex(qint32 stored);      // 0..2, the nearest entry
QString ThresholdText(int value);  // "37%"

// The alarm delay as stored: the leading number rounded to the nearest whole, halves to even,
// limited to the range of an int (the log then limits it to its own range).
int AlarmDelaySeconds(const QString& text, const QLocale& locale);

// Bits of the silence e-mail type.
inline constexpr qint32 kMailAddress = 1;
inline constexpr qint32 kMailAdmins = 4;
qint32 EmailType(bool admins, bool address);

struct SilenceInput {
    bool detect = false;
    int threshold = 0;
    QString periodText;
    int mode = 0;
};
// Leaves the detection page: a refusal stores nothing; otherwise every value reaches the log.
std::optional<WizardNotice> SaveSilence(CLog& log, const SilenceInput& in, const QLocale& locale);

struct AlarmInput {
    bool alarm = false;
    bool hwLine = false;
    QString delayText;
    QString address;
    bool mailAdmins = false;
    bool mailAddress = false;
};
// Leaves the alarm page: nothing is checked, every box is stored as it stands.
void SaveAlarm(CLog& log, const AlarmInput& in, const QLocale& locale);

}  // namespace WizardSilenceChecks
