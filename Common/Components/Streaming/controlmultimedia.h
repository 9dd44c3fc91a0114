// The streaming controls' share of the multimedia module (namespace MultimediaAPI): error texts and message
// boxes, peak levels, word joining. The audio files' share is shared/audiofiles/multimediaapi.h.
#pragma once

#include <QString>

#include <functional>

namespace MultimediaAPI {

// The title under which the library shows its messages.
QString ApplicationTitle();

// Where the controls' message boxes go. The default writes them to the debug log; a program with a
// user interface installs a handler that shows them. information: the box has the information icon.
using MessageHandler = std::function<void(const QString& title, const QString& text, bool information)>;
void SetMessageHandler(MessageHandler handler);
void ShowMessage(const QString& text, bool information = false, const QString& label = QString());

// Shows the code's text when code is not 0 and show is set; returns code in every case.
qint32 ReportMMError(qint32& code, bool& show, const QString& label);
// False for 0; otherwise the code's text and true.
bool GetMMErrorText(qint32 code, QString& text);

// Peak levels (0-100) of 16-bit PCM, one frame every 48 bytes while the offset is at most
// byteCount - 5; raises left and right only. Returns the larger.
qint16 MeasureLevels(const void* data, qint32 byteCount, qint16 channels, qint16& left, qint16& right);
// The same with the last sampled offset given (the play control samples up to length - 4).
qint16 MeasureLevelsUpTo(const void* data, qint64 lastOffset, qint16 channels, qint16& left, qint16& right);
// Level of one sample: |sample| x 100 / 32768 rounded half to even; -32768 is full scale.
qint16 SampleLevel(qint16 sample);

// A 32-bit value with low and high as its 16-bit words; raises an overflow error outside 0..65535.
qint32 JoinWords(qint32& low, qint32& high);

}  // namespace MultimediaAPI
