// The one table of audio format types, file extensions and audio classes.
#include "shared/audiofiles/audioformattable.h"

#include "platform/widgetry/filesystem.h"

#include <iterator>

namespace AudioFormatTable {

namespace {

// Lookups scan this one constant table: a file name is reduced to its extension and matched
// ignoring case, a type number is matched directly. Results point into the table, so they stay
// valid while the program runs and are not to be freed.
constexpr AudioFormatEntry kEntries[] = {
    {aftWAV, "wav", "WAV", AudioClassKind::WavClass},
    {aftMP3, "mp3", "MP3", AudioClassKind::CodecClass},
    {aftOGG, "ogg", "OGG", AudioClassKind::CodecClass},
    {aftWMA, "wma", "WMA", AudioClassKind::WmaClass},
    {aftMP2, "mp2", "MP2", AudioClassKind::CodecClass},
    {aftNoAudio, "", "", AudioClassKind::NullClass},
    {aftNotAudio, "", "", AudioClassKind::NullClass},
};

}  // namespace

const AudioFormatEntry* begin()
{
    return std::begin(kEntries);
}

const AudioFormatEntry* end()
{
    return std::end(kEntries);
}

const AudioFormatEntry* ForType(qint32 type)
{
    // Whole numbers are compared, not bits: 6 (aftWAV + aftMP3) gives nullptr, while -1 finds the
    // aftNoAudio entry.
    for (const AudioFormatEntry& e : kEntries)
        if (e.type == type)
            return &e;
    return nullptr;
}

const AudioFormatEntry* ForExtension(const QString& extension)
{
    const QString ext = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    // Without this, an empty text, or "." once its dot is cut, would match the empty extension of
    // aftNoAudio.
    if (ext.isEmpty())
        return nullptr;
    for (const AudioFormatEntry& e : kEntries)
        if (ext.compare(QLatin1String(e.extension), Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

const AudioFormatEntry* ForFile(const QString& fileName)
{
    return ForExtension(FileSystem::Extension(fileName));
}

}  // namespace AudioFormatTable
