// For Qt hosts: a client's events as Qt signals. Install it as the client's event sink and connect
// to its signals (Cancel and hourIsStandard are written back through direct connections).
#pragma once

#include "avclient/cavclient.h"

#include <QObject>

namespace avclient {

// Turns each client callback into one Qt signal, emitted at once in the thread that made the call.
// The overrides are private because the client reaches them through IAVClientEvents, while the
// host sees only the signals. No state is kept between calls. Directly connected slots finish
// before the callback returns, so a slow one holds up the client. QObject has to stay the first
// base, as moc requires.
class AVClientSignals : public QObject, public IAVClientEvents {
    Q_OBJECT
public:
    explicit AVClientSignals(QObject* parent = nullptr);

signals:
    void sigPlaying();
    void sigPaused();
    void sigStopped(int Reason);
    void sigCurrentPositionChange(int NewPositionDate, float NewPositionTime);
    // Cancel refers to the client's own variable, so a slot must set it before the callback
    // returns. A queued connection cannot carry a bool&. With several slots the last write stands,
    // and with none the client's value is unchanged.
    void sigCreateWavFileProgress(int ProgressPercentage, bool& Cancel);
    void sigGetAudioBufferProgress(int ProgressPercentage, bool& Cancel);
    void sigLogRangeUpdated();
    void sigUpdateVolume(int newVol);
    void sigLogQualityChanged(int SampleRate, int Channels);
    void sigLogsAvailable();
    void sigLogsNotAvailable();
    void sigUseDaylightSaving(bool& hourIsStandard);
    void sigCurrentOperation(const QString& sOp);
    void sigCurrentOpProgress(int iPercentage);
    void sigBeginMarksUpdate();
    void sigEndMarksUpdate();
    // The mark travels as a shared pointer by value, so a receiver that keeps its copy keeps the
    // mark alive.
    void sigAddMark(int lPosition, std::shared_ptr<avclient::CMark> oMark);
    void sigRemoveMark(std::shared_ptr<avclient::CMark> oMark);
    void sigClearMarks();
    void sigAudioLevelUpdate(int LeftVol, int RightVol);
    void sigCurrentBuffer(qintptr pBuf, int sBuf);
    void sigOpenDay();
    void sigOutputFormatChange();
    void sigLoadUnloadMarks();

private:
    void Playing() override { emit sigPlaying(); }
    void Paused() override { emit sigPaused(); }
    // The reason is passed as the plain number of its avcStopReason value, for slots to compare
    // with that enum.
    void Stopped(avcStopReason r) override { emit sigStopped(r); }
    void CurrentPositionChange(int32_t d, float t) override { emit sigCurrentPositionChange(d, t); }
    // The percentage widens to int without loss, while c is passed on by reference, so a slot's
    // write lands in the client's variable.
    void CreateWavFileProgress(int16_t p, bool& c) override { emit sigCreateWavFileProgress(p, c); }
    void GetAudioBufferProgress(int16_t p, bool& c) override { emit sigGetAudioBufferProgress(p, c); }
    void LogRangeUpdated() override { emit sigLogRangeUpdated(); }
    void UpdateVolume(int16_t v) override { emit sigUpdateVolume(v); }
    void LogQualityChanged(int32_t r, int16_t c) override { emit sigLogQualityChanged(r, c); }
    void LogsAvailable() override { emit sigLogsAvailable(); }
    void LogsNotAvailable() override { emit sigLogsNotAvailable(); }
    void useDaylightSaving(bool& s) override { emit sigUseDaylightSaving(s); }
    // The text is read as UTF-8; bytes in another encoding would come out garbled.
    void CurrentOperation(const std::string& op) override { emit sigCurrentOperation(QString::fromStdString(op)); }
    void CurrentOpProgress(int16_t p) override { emit sigCurrentOpProgress(p); }
    void BeginMarksUpdate() override { emit sigBeginMarksUpdate(); }
    void EndMarksUpdate() override { emit sigEndMarksUpdate(); }
    void AddMark(int32_t p, const std::shared_ptr<CMark>& m) override { emit sigAddMark(p, m); }
    void RemoveMark(const std::shared_ptr<CMark>& m) override { emit sigRemoveMark(m); }
    void ClearMarks() override { emit sigClearMarks(); }
    void AudioLevelUpdate(int16_t l, int16_t r) override { emit sigAudioLevelUpdate(l, r); }
    // Only the address and the number are passed on, and nothing is copied here. A slot that needs
    // the data later must take its own copy during the call.
    void CurrentBuffer(intptr_t p, int32_t s) override { emit sigCurrentBuffer(qintptr(p), s); }
    void OpenDay() override { emit sigOpenDay(); }
    void OutputFormatChange() override { emit sigOutputFormatChange(); }
    void LoadUnloadMarks() override { emit sigLoadUnloadMarks(); }
};

}  // namespace avclient
