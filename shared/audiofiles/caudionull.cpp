// The "No Audio" format: no settings, no file; saving it clears the output's section.
#include "shared/audiofiles/caudionull.h"

#include "platform/profile/inifile.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/general/bdgeneral.h"

// Answers the audio format interface with fixed, empty values, so that a period without audio can
// be handled through the same calls as one with audio. The object holds no state: loading a format
// and setting a common format change nothing, and a copy is simply a new object.
CAudioNull::CAudioNull()
{
    WriteDebugLog(QStringLiteral("Start CAudioNull::Initialise"), dlBuffer, 1);
    WriteDebugLog(QStringLiteral("End CAudioNull::Initialise"), dlBuffer, 2);
}

CAudioNull::~CAudioNull()
{
    WriteDebugLog(QStringLiteral("Start CAudioNull::Terminate"), dlBuffer, 1);
    WriteDebugLog(QStringLiteral("End CAudioNull::Terminate"), dlBuffer, 2);
}

void CAudioNull::SaveFormat(const QString& File, const QString& Section)
{
    // No keys of an earlier format may remain in the section.
    platform::IniFile::deleteSection(File, Section);
}

void CAudioNull::LoadFormat(const QString&, const QString&)
{
}

double CAudioNull::DataSize(float) const
{
    return 0;
}

std::shared_ptr<IAudioFormat> CAudioNull::CopyFormat() const
{
    return std::make_shared<CAudioNull>();
}

QString CAudioNull::Description() const
{
    return QStringLiteral("No Audio");
}

bool CAudioNull::IsSameFormat(const IAudioFormat* oFormat) const
{
    // Goes by the type the other format reports, not by its class, so two of these objects compare
    // as equal with no settings to check. A null pointer gives false.
    return oFormat && oFormat->FormatType() == aftNoAudio;
}

::CommonFormat CAudioNull::CommonFormat() const
{
    ::CommonFormat f;
    f.setFormatType(aftNotAudio);
    f.setBitRate(0);
    f.setBitsPerSample(0);
    f.setChannels(0);
    f.setSampleRate(0);
    f.setFormatTag(0);
    f.setProfileNum(0);
    f.setProfileFile(QString());
    return f;
}

void CAudioNull::setCommonFormat(const ::CommonFormat&)
{
}
