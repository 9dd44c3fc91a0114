// The information file of one recorded hour: segment count and the standard, archive and delete points.
#pragma once

#include "shared/logtypes/cloginfo.h"

#include <QString>

#include <functional>
#include <memory>

class CHourlyInf {
public:
    CHourlyInf();
    ~CHourlyInf();
    CHourlyInf(const CHourlyInf&) = delete;
    CHourlyInf& operator=(const CHourlyInf&) = delete;

    std::shared_ptr<CHourlyInf> Copy() const;

    QString Filename() const { return m_filename; }
    // Stores the path and reads the file when it exists (found whatever the case of its name).
    void setFilename(const QString& newVal);

    QString Version() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }

    qint16 SegmentsInHour() const { return m_segmentsInHour; }
    // A count outside 1..3600 keeps the old count and writes a debug line.
    void setSegmentsInHour(qint16 segments);
    qint16 LogSegmentLength() const;   // 3600 \ SegmentsInHour

    // A point of day -1, or no object, means no action. The objects are shared: a caller may change them
    // in place and Save writes what they then hold.
    std::shared_ptr<CLogInfo> StandardPoint() const { return m_standard; }
    void setStandardPoint(std::shared_ptr<CLogInfo> point) { m_standard = std::move(point); }
    std::shared_ptr<CLogInfo> ArchivePoint() const { return m_archive; }
    void setArchivePoint(std::shared_ptr<CLogInfo> point) { m_archive = std::move(point); }
    std::shared_ptr<CLogInfo> DeletePoint() const { return m_delete; }
    void setDeletePoint(std::shared_ptr<CLogInfo> point) { m_delete = std::move(point); }

    // Writes every key on its own; the folder must exist. Returns false when the file could not be written.
    bool Save() const;
    // The same write with the values as they are now, for a writer on another thread: the call
    // touches nothing of this object.
    std::function<bool()> SaveLater() const;

    // "-1", "yyyy-mm-dd hh:00" or "yyyymmdd hh00". A text that is neither gives no action (-1) and a
    // debug line.
    static std::shared_ptr<CLogInfo> ParseActionPoint(const QString& text);
    static QString FormatActionPoint(const CLogInfo* point);
    static QString FormatActionPoint(const std::shared_ptr<CLogInfo>& point) { return FormatActionPoint(point.get()); }

private:
    QString m_filename;
    QString m_version;
    qint16 m_segmentsInHour = 60;
    std::shared_ptr<CLogInfo> m_standard;
    std::shared_ptr<CLogInfo> m_archive;
    std::shared_ptr<CLogInfo> m_delete;
};
