// Error texts, message boxes, level measurement and word joining for the streaming controls.
#include "Common/Components/Streaming/controlmultimedia.h"

#include "platform/wave/wavetypes.h"
#include "shared/general/bdgeneral.h"
#include "platform/errors/guard.h"

#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <cstring>

namespace MultimediaAPI {

namespace {
// Turns error codes into text, delivers messages to the host and measures how loud PCM blocks are.
// ReportMMError gets its text from GetMMErrorText and passes it to ShowMessage, which calls the
// installed handler or falls back to the debug log. The handler is the one piece of shared state
// here, and the mutex guards each access to it. The level and word functions keep no state.
QMutex g_handlerMutex;
MessageHandler g_handler;
}  // namespace

QString ApplicationTitle()
{
    return QStringLiteral("Flowpipe2");
}

void SetMessageHandler(MessageHandler handler)
{
    QMutexLocker lock(&g_handlerMutex);
    g_handler = std::move(handler);
}

void ShowMessage(const QString& text, bool information, const QString& label)
{
    const QString title = label.isEmpty() ? ApplicationTitle() : ApplicationTitle() + QStringLiteral(" - ") + label;
    MessageHandler handler;
    {
        QMutexLocker lock(&g_handlerMutex);
        // The handler is copied under the lock and called after the lock is released. QMutex is
        // not recursive, so a handler that called ShowMessage or SetMessageHandler would otherwise
        // deadlock.
        handler = g_handler;
    }
    if (handler) {
        // A failing host handler must not take the audio path down.
        platform::guarded([&] { handler(title, text, information); }, [&title](const platform::CaughtError& e) {
            WriteDebugLog(title + QStringLiteral(": the message handler failed: ") + e.description, dlProcedure);
        });
        return;
    }
    WriteDebugLog(title + QStringLiteral(": ") + text, dlProcedure);
}

bool GetMMErrorText(qint32 code, QString& text)
{
    if (code == 0)
        return false;
    // 512 is the code GWavePlay::suggestFormat returns for a format it does not take. It is
    // answered here before the platform's table is asked.
    if (code == 512) {
        text = QStringLiteral("The Windows(TM) Multimedia Sub-System can not handle the specified audio format");
        return true;
    }
    const QString platformText = platform::mmErrorText(code);
    if (!platformText.isEmpty())
        text = platformText.left(128);
    else
        text = QStringLiteral("The Windows(TM) Multimedia Sub-System has returned with an unknown error, the code was: ")
            + QString::number(code);
    return true;
}

// Both references are read and left unchanged. The failure is logged even when show is false, so
// switching off error messages still leaves a trace.
qint32 ReportMMError(qint32& code, bool& show, const QString& label)
{
    if (code != 0 && show) {
        QString text;
        GetMMErrorText(code, text);
        ShowMessage(text, true, label);
    }
    if (code != 0)
        WriteDebugLog(QStringLiteral("%1 failed: %2").arg(label).arg(code), dlProcedure);
    return code;
}

qint16 SampleLevel(qint16 sample)
{
    // -32768 is as loud as it gets: it counts as full scale.
    const double level = std::abs(double(sample)) * 100.0 / 32768.0;
    // Examples: 16384 gives 50, 164 gives 0.5005 and so 1, and 163 gives 0.497 and so 0.
    return qint16(std::min(100.0, std::nearbyint(level)));
}

qint16 MeasureLevelsUpTo(const void* data, qint64 lastOffset, qint16 channels, qint16& left, qint16& right)
{
    const auto* bytes = static_cast<const char*>(data);
    if (bytes) {
        // A negative lastOffset ends the loop before the first read, so an empty block leaves the
        // levels as they were. For stereo the read reaches i + 3, so lastOffset must be at most
        // the length minus 4. A step of 48 bytes is 12 stereo or 24 mono frames and therefore
        // lands on a frame start.
        for (qint64 i = 0; i <= lastOffset; i += 48) {
            qint16 sample;
            // memcpy is used because the buffer comes as raw bytes and need not be aligned for a
            // qint16.
            std::memcpy(&sample, bytes + i, 2);
            const qint16 l = SampleLevel(sample);
            if (l > left)
                left = l;
            if (channels >= 2) {
                std::memcpy(&sample, bytes + i + 2, 2);
                const qint16 r = SampleLevel(sample);
                if (r > right)
                    right = r;
            } else {
                right = left;
            }
        }
    }
    return std::max(left, right);
}

qint16 MeasureLevels(const void* data, qint32 byteCount, qint16 channels, qint16& left, qint16& right)
{
    return MeasureLevelsUpTo(data, qint64(byteCount) - 5, channels, left, right);
}

qint32 JoinWords(qint32& low, qint32& high)
{
    if (low < 0 || low > 65535 || high < 0 || high > 65535)
        throw RaisedError(6, QStringLiteral("JoinWords"), QStringLiteral("Overflow"));
    // Example: low 2 and high 1 give 65538. A high word from 32768 up makes the result negative,
    // as 65535 in both words gives -1, so a caller that wants the bit pattern casts it to quint32.
    return qint32((quint32(high) << 16) | quint32(low));
}

}  // namespace MultimediaAPI
