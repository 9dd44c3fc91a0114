// The conversion of a continued segment's WAV onto the MP3 its earlier recording was converted to:
// the MP3's frames stay byte for byte and the WAV's audio past them is encoded after them, with the
// Info frame brought up to date. The WAV holds the segment from its start (the part the MP3 holds
// as a stretch of silence the recorder did not store), so a conversion that already took place
// finds nothing past the MP3 and changes nothing.
#pragma once

#include <QString>

namespace Mp3Append {

struct Request {
    QString source;        // the WAV
    QString destination;   // the MP3, which exists
    int sampleRate = 0;    // the MP3's format, as the format text gives it
    int channels = 0;
    int kbps = 0;
};

// The MP3 and what is appended to it are made as a copy beside it, under a temporary name that
// recovery removes as a conversion's unfinished output, and the copy replaces the MP3 in one
// rename once it is whole and on the disk: a kill at any moment leaves the earlier MP3 whole and
// the WAV to be converted again. ReencodeCopied, or a failure code with *error saying why (the
// MP3 is then unchanged).
int Run(const Request& request, QString* error);

}  // namespace Mp3Append
