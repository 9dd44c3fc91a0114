// Weekly retention overrides: moves an hour's delete or archive point by hours an INI file gives
// per weekday and hour of the day.
#pragma once

#include <QString>

#include "shared/logtypes/cloginfo.h"

class CWeeklyInf {
public:
    CWeeklyInf();
    ~CWeeklyInf();
    CWeeklyInf(const CWeeklyInf&) = delete;
    CWeeklyInf& operator=(const CWeeklyInf&) = delete;

    QString Filename() const { return m_filename; }
    void setFilename(const QString& file) { m_filename = file; }

    // Both return a moved copy with segment 1; the given point is left as it is.
    CLogInfo AdjustDeletePoint(const CLogInfo& oLogInf) const;
    CLogInfo AdjustArchivePoint(const CLogInfo& oLogInf) const;

    // "100" for Monday 00:00 .. "723" for Sunday 23:00; day serial 0 (30 December 1899) was a Saturday.
    static QString KeyFor(const CLogInfo& point);

private:
    CLogInfo adjusted(const CLogInfo& point, const QString& section, bool moveOnZero) const;

    QString m_filename;
};
