// The error the audio codec kit raises: a number and a description.
#pragma once

#include <QString>
#include <QtGlobal>
#include <stdexcept>

// Error numbers of the kit (an error base of their own, negative as signed 32-bit values).
enum CodecKitErrors : qint32 {
    ckeOpenFailed = qint32(0x80045001),     // the file cannot be opened or holds no audio
    ckeCreateFailed = qint32(0x80045002),   // the file cannot be created
    ckeUnsupported = qint32(0x80045003),    // codec or format not supported
    ckeBadFormat = qint32(0x80045004),      // rate, channels or bit rate out of range
    ckeNotOpen = qint32(0x80045005),        // no file open in the needed mode
    ckeWriteFailed = qint32(0x80045006),    // encoding or writing failed
    ckeReadFailed = qint32(0x80045007),     // decoding failed
    ckeSeekFailed = qint32(0x80045008),     // seek failed
    ckeProfileFile = qint32(0x80045009),    // the WMA profile file is missing or malformed
    ckeNoProfile = qint32(0x8004500A),      // no profile of that number
    ckeIncomplete = qint32(0x8004500B),     // closed without what the disk refused: the file holds
                                            // the audio written before, its end not completed
    ckeDiskRefused = qint32(0x8004500C),    // the disk still refuses what waits for it: this audio
                                            // was not taken, the file takes audio again later
};

class CodecKitError : public std::runtime_error {
public:
    CodecKitError(qint32 number, const QString& description);
    qint32 Number;
    QString Description;
};
