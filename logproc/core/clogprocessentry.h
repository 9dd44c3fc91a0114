// One recorded hour to act on: its log, position, information file and action.
#pragma once

#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/cloginfo.h"

#include <QString>

#include <memory>

class CLogProcessEntry {
public:
    enum Action : qint32 { None = -1, Delete = 0, Standardise = 1, Archive = 2 };

    QString Reference() const;
    std::shared_ptr<CLogInfo> loginf() const { return m_loginf; }
    std::shared_ptr<CHourlyInf> HourInf() const { return m_hourInf; }
    std::shared_ptr<CLog> Log() const { return m_log; }

    // Reads the hour's information file. False (with why set) when the file is not a regular file of
    // sane size or a point is missing or unreadable: such an hour is never acted on.
    bool OpenInf(const std::shared_ptr<CLog>& log, const QString& sInfPath, QString* why = nullptr);

    // An hour whose information file is gone: its delete point is the one the capture program notes
    // for an hour (the log's delete period after the hour's end), its other points none. Nothing is
    // written to the path. False when no hour can be read from the path.
    bool OpenWithoutInf(const std::shared_ptr<CLog>& log, const QString& sInfPath);
    // The hour's information file is gone: its points are the log's, held here only.
    bool InfGone() const { return m_infGone; }

    qint32 Action() const { return m_action; }
    void setAction(qint32 action) { m_action = action; }
    QString ActionDateString() const;

    // The action due at moment now (stored time): delete, archive, standardise, else none. Only an
    // explicit "-1" makes the delete point due at once; day 0 is never due.
    qint32 DecideAction(const struct SDate& now) const;
    // The share of an hour's stored size the action frees, in percent (halves to even); 0 when the
    // production size is 0.
    qint32 GetEfficiency() const;
    static QString EfficiencyText(qint32 efficiency);   // P100, P050, N012, P1000
    static QString ActionText(qint32 action);           // "Delete", "Standardise", "Archive"

private:
    std::shared_ptr<CLog> m_log;
    std::shared_ptr<CLogInfo> m_loginf;
    std::shared_ptr<CHourlyInf> m_hourInf;
    qint32 m_action = None;
    bool m_infGone = false;
};
