// ClogPeriods: the three storage-period formats of one output and their keys in Arvo.ini.
#include "shared/logmodel/clogperiods.h"

#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/settingsvalue.h"

#include "platform/profile/inifile.h"
#include "shared/audiofiles/avaudio.h"

namespace {
// Holds a name and three audio format objects for one output, and moves them to and from an ini
// file. The Logtypes section stores the name and a type code for each period, while the details of
// each format sit in a section of their own. Loading therefore has two stages: the type code picks
// an object through ChooseAudioClass, then that object reads its own section. Saving writes both
// parts back under keys from the same three key functions, so a change to one of them changes what
// Load finds in existing files.
const QString kLogtypes = QStringLiteral("Logtypes");

// Output 0 gives A and output 2 gives C; only 0 to 25 give letters.
QChar upperLetter(int format)
{
    return QChar(char16_t(65 + format));
}

QChar lowerLetter(int format)
{
    return QChar(char16_t(97 + format));
}
}  // namespace

ClogPeriods::ClogPeriods()
{
    LogModelSupport::debugLog(QStringLiteral("Start ClogPeriods::Initialise"), dlProcedure, 1);
    for (auto& period : m_periods)
        period = ChooseAudioClass(aftNoAudio);
    LogModelSupport::debugLog(QStringLiteral("End ClogPeriods::Initialise"), dlProcedure, 2);
}

ClogPeriods::~ClogPeriods()
{
    LogModelSupport::debugLog(QStringLiteral("Start ClogPeriods::Terminate"), dlProcedure, 1);
    LogModelSupport::debugLog(QStringLiteral("End ClogPeriods::Terminate"), dlProcedure, 2);
}

std::shared_ptr<IAudioFormat> ClogPeriods::Period(int index) const
{
    // Checked while the index is still signed, because the cast to size_t below would turn -1 into
    // a huge subscript.
    if (index < 0 || index >= kPeriodCount)
        LogModelSupport::raise(9, QStringLiteral("ClogPeriods.Period"), QStringLiteral("Subscript out of range"));
    return m_periods[size_t(index)];
}

void ClogPeriods::setPeriod(int index, std::shared_ptr<IAudioFormat> format)
{
    if (index < 0 || index >= kPeriodCount)
        LogModelSupport::raise(9, QStringLiteral("ClogPeriods.Period"), QStringLiteral("Subscript out of range"));
    m_periods[size_t(index)] = std::move(format);
}

std::shared_ptr<ClogPeriods> ClogPeriods::Copy() const
{
    auto copy = std::make_shared<ClogPeriods>();
    copy->m_formatName = m_formatName;
    // Replaces what the constructor put in each slot; an empty slot stays empty in the copy.
    for (int p = 0; p < kPeriodCount; ++p)
        copy->m_periods[size_t(p)] = m_periods[size_t(p)] ? m_periods[size_t(p)]->Copy() : nullptr;
    return copy;
}

QString ClogPeriods::FormatNameKey(int Format)
{
    return QStringLiteral("FormatName") + upperLetter(Format);
}

QString ClogPeriods::FormatTypeKey(int period, int Format)
{
    // Period 1 of output 2 gives FormatType1c, next to the section OutputFormat1c and the name key
    // FormatNameC.
    return QStringLiteral("FormatType") + QString::number(period) + lowerLetter(Format);
}

QString ClogPeriods::SectionName(int period, int Format)
{
    return QStringLiteral("OutputFormat") + QString::number(period) + lowerLetter(Format);
}

void ClogPeriods::Load(const QString& sINIFile, int Format)
{
    LogModelSupport::debugLog(QStringLiteral("Start CLogPeriods::Load"), dlProcedure, 1);
    m_formatName = platform::IniFile::readString(sINIFile, kLogtypes, FormatNameKey(Format),
                                                 QStringLiteral("Format ") + upperLetter(Format));
    for (int p = 0; p < kPeriodCount; ++p) {
        LogModelSupport::debugLog(QStringLiteral("Load Period ") + QString::number(p), dlDetail);
        // A missing key reads as -1, the same code that an unusable number gets below.
        const QString typeText = platform::IniFile::readString(sINIFile, kLogtypes, FormatTypeKey(p, Format),
                                                               QStringLiteral("-1"));
        qint32 type = -1;
        try {
            type = SettingsValue::toInt32(typeText);
        } catch (...) {
            type = -1;   // a number too large for a type code is no known type
        }
        auto format = ChooseAudioClass(type);
        // Stored before the checks, so a type without an object clears the slot, and a LoadFormat
        // that throws leaves the new object there with the later periods unread.
        m_periods[size_t(p)] = format;
        if (!format) {
            LogModelSupport::debugLog(QStringLiteral("No FormatPeriod object for Period ") + QString::number(p), dlDetail);
            continue;
        }
        try {
            format->LoadFormat(sINIFile, SectionName(p, Format));
        } catch (...) {
            // Logged before the exception goes on, so that the Start line still gets its End line.
            LogModelSupport::debugLog(QStringLiteral("End CLogPeriods::Load"), dlProcedure, 2);
            throw;
        }
        LogModelSupport::debugLog(QStringLiteral("Format is ") + format->CommonFormat().FormatText(), dlDetail);
    }
    LogModelSupport::debugLog(QStringLiteral("End CLogPeriods::Load"), dlProcedure, 2);
}

void ClogPeriods::Save(const QString& sINIFile, int Format) const
{
    platform::IniFile::writeString(sINIFile, kLogtypes, FormatNameKey(Format), m_formatName);
    for (int p = 0; p < kPeriodCount; ++p) {
        const auto& format = m_periods[size_t(p)];
        // The name and the periods before the empty one are already written when this raises.
        if (!format)
            LogModelSupport::raise(91, QStringLiteral("ClogPeriods.Save"),
                                   QStringLiteral("Object variable or With block variable not set"));
        platform::IniFile::writeString(sINIFile, kLogtypes, FormatTypeKey(p, Format), QString::number(format->FormatType()));
        format->SaveFormat(sINIFile, SectionName(p, Format));
    }
}
