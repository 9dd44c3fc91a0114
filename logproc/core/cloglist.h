// The logs a pass works on: each enabled logger's settings (CLog) beside its stream (CStream).
#pragma once

#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"
#include "shared/general/settingskeys.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CLogList {
public:
    CLogList();
    ~CLogList();

    void Add(std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream);
    qint32 Count() const { return qint32(m_logs.size()) - 1; }
    std::shared_ptr<CLog> Log(qint32 position) const;        // nothing outside 1..Count
    std::shared_ptr<CStream> Stream(qint32 position) const;  // nothing outside 1..Count
    void Clear();
    std::unique_ptr<CLogList> Copy() const;
    // Clear, then every logger 1..LogCount; yield runs after each one (the message loop).
    void LoadLogs(const QString& sKey, const std::function<void()>& yield = {});
    // One logger: skipped when its stream is disabled, its folder is no full path or holds no
    // usable settings file (its disk not mounted, say), or its stored values are bad; never raises.
    // Why an enabled logger was skipped (also in the debug log), empty when it was loaded or is
    // disabled.
    QString LoadLog(const QString& sKey, qint32 iLogNum);

    // LogCount under the key, 0 when missing. A count beyond what the system supports is capped.
    static qint32 LogCount(const QString& sKey);
    static constexpr qint32 kMaxLogCount = SettingsKeys::kMaxLogCount;

private:
    std::vector<std::shared_ptr<CLog>> m_logs;
    std::vector<std::shared_ptr<CStream>> m_streams;
};
