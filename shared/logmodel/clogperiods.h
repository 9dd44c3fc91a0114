// One output of a log: its name and an audio format for each storage period (production, standard, archive).
#pragma once

#include "shared/logtypes/iaudioformat.h"

#include <QString>

#include <array>
#include <memory>

class ClogPeriods {
public:
    static constexpr int kPeriodCount = 3;

    ClogPeriods();   // "No Audio" in every period
    ~ClogPeriods();
    ClogPeriods(const ClogPeriods&) = delete;
    ClogPeriods& operator=(const ClogPeriods&) = delete;

    QString FormatName() const { return m_formatName; }
    void setFormatName(const QString& name) { m_formatName = name; }

    // Period 0 production, 1 standard, 2 archive; another index raises error 9. May be no object.
    std::shared_ptr<IAudioFormat> Period(int index) const;
    void setPeriod(int index, std::shared_ptr<IAudioFormat> format);

    // A deep copy: the copy's formats are copies of these.
    std::shared_ptr<ClogPeriods> Copy() const;

    // Output number Format (0-based) of the settings file sINIFile.
    void Load(const QString& sINIFile, int Format);
    // Raises error 91 when a period has no format object.
    void Save(const QString& sINIFile, int Format) const;

    // "FormatName" + L, "FormatType" + p + l, "OutputFormat" + p + l.
    static QString FormatNameKey(int Format);
    static QString FormatTypeKey(int period, int Format);
    static QString SectionName(int period, int Format);

private:
    QString m_formatName;
    std::array<std::shared_ptr<IAudioFormat>, kPeriodCount> m_periods;
};
