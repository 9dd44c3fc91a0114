// What the record and play controls have in common: the format and event properties with their
// checked setters, the run status, the peak levels and the events both raise.
#pragma once

#include "Common/Components/Streaming/streamingtypes.h"
#include "platform/wave/wavetypes.h"

#include <QObject>
#include <QString>

#include <algorithm>

class StreamingControl : public QObject {
    Q_OBJECT
public:
    qint32 WaveDeviceNumber() const { return m_waveDeviceNumber; }
    qint32 SampleRate() const { return m_sampleRate; }
    void setSampleRate(qint32 value);
    qint32 NumberChannels() const { return m_numberChannels; }
    void setNumberChannels(qint32 value);
    qint32 hWnd() const { return m_hWnd; }

    qint16 AudioLevel() const { return std::max(m_left, m_right); }
    qint16 LeftAudioLevel() const { return m_left; }
    qint16 RightAudioLevel() const { return m_right; }
    eSStatus Status() const { return m_status; }

    qint32 RaiseAudioLevelEvents() const { return m_raiseAudioLevelEvents; }
    void setRaiseAudioLevelEvents(qint32 value);
    bool ReportErrors() const { return m_reportErrors; }
    void setReportErrors(bool value);
    bool ReturnBuffers() const { return m_returnBuffers; }
    void setReturnBuffers(bool value);
    bool SynchronousAudioLevelEvents() const { return m_synchronousAudioLevelEvents; }
    void setSynchronousAudioLevelEvents(bool value);

signals:
    void GlidewaveStopped();
    void GlidewaveStarted();
    void AudioLevelUpdate(qint16 MaxLeftLevel, qint16 MaxAudioLevel);
    void PlayerError(qint32 ErrorCode);
    void PropertyChanged(const QString& name);

protected:
    explicit StreamingControl(QObject* parent);

    // Queues a message for the control's own window procedure.
    virtual void postToWindow(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam) = 0;
    // The messages both window procedures handle: blockMessage (lParam: a finished block's header)
    // goes to onBlock, a device's deviceDone report comes back later as blockMessage, LevelUpdate
    // raises the levels it carries. Anything else is ignored.
    template <typename OnBlock>
    qint32 windowMessage(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam, qint32 deviceDone,
                         qint32 blockMessage, OnBlock onBlock)
    {
        if (uMsg == deviceDone)
            postToWindow(hWnd, blockMessage, wParam, lParam);
        else if (uMsg == blockMessage)
            onBlock(reinterpret_cast<const platform::WaveHeader*>(lParam));
        else if (uMsg == StreamingMessages::LevelUpdate)
            raisePackedLevels(wParam);
        return 0;
    }

    // Stores a new peak pair; true when the level event mode wants it raised.
    bool takeLevels(qint16 left, qint16 right);
    // Raises the current levels: at once with synchronous events, else through LevelUpdate.
    void raiseLevels();
    // Reports a device call that failed: the message box (when errors are reported) and PlayerError.
    void deviceFailed(qint32 code, const QString& label);

    qint32 m_numberChannels = 2;
    qint32 m_sampleRate = 44100;
    qint32 m_waveDeviceNumber = 0;
    bool m_reportErrors = true;
    bool m_synchronousAudioLevelEvents = false;
    qint32 m_raiseAudioLevelEvents = rleNoEvents;
    bool m_returnBuffers = true;
    eSStatus m_status = statusTerminated;
    qint32 m_hWnd = 0;
    qint16 m_left = 0;
    qint16 m_right = 0;

private:
    void raisePackedLevels(qintptr packed);   // left in the high word
};
