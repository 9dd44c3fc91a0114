// Rate, channels and bit rate of an MP3 output format, handed to CodecFileObject::SetFormatMP3.
#pragma once

#include <QtGlobal>

struct CodecFormat {
    qint32 SampleRate = 44100;
    qint16 Channels = 2;
    qint32 BitRate = 128;   // kilobits per second
};
