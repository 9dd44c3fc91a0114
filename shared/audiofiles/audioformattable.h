// The audio format types as settings files store them, and the one table from a file extension to
// its format type and the audio class that reads and writes it.
#pragma once

#include <QString>
#include <QtGlobal>

// Format types; the numbers are those stored in settings files and passed between programs.
enum enAudioFormatType : qint32 {
    aftNoAudio = -1,    // the "No Audio" format of an output
    aftNotAudio = 1,    // a file that is not audio; also the "No Audio" format's common format
    aftWAV = 2,
    aftMP3 = 4,
    aftOGG = 8,
    aftWMA = 16,
    aftMP2 = 32,
};

// The class that handles a format type.
enum class AudioClassKind { WavClass, CodecClass, WmaClass, NullClass };

struct AudioFormatEntry {
    enAudioFormatType type;
    const char* extension;   // lower case, without the dot; empty for the formats that are no files
    const char* name;        // as format descriptions show it ("MP3"); empty for no audio
    AudioClassKind audioClass;
};

namespace AudioFormatTable {

// Every entry: the five file formats in the order of their type numbers, then the two without files.
const AudioFormatEntry* begin();
const AudioFormatEntry* end();
// The entry of a format type; nullptr for a number that is no format type.
const AudioFormatEntry* ForType(qint32 type);
// The entry of a file extension (any case, with or without the dot); nullptr when it is no audio.
const AudioFormatEntry* ForExtension(const QString& extension);
// The entry of a file by the extension of its name; nullptr when it is no audio file.
const AudioFormatEntry* ForFile(const QString& fileName);

}  // namespace AudioFormatTable
