// Properties, levels and error reporting shared by the record and play controls.
#include "Common/Components/Streaming/streamingcontrol.h"

#include "Common/Components/Streaming/controlsupport.h"
#include "Common/Components/Streaming/glidewavefn.h"
#include "Common/Components/Streaming/controlmultimedia.h"
#include "Common/Components/Streaming/waveformatmod.h"

// Holds what the record and play controls share: setters that store a property and then announce
// it by name, and the reporting of peak levels and failed device calls. A new peak pair passes
// through takeLevels, whose result says whether it should be raised. raiseLevels then emits it
// directly or posts it to the control's own window, and windowMessage brings the posted one back
// to raisePackedLevels.
StreamingControl::StreamingControl(QObject* parent)
    : QObject(parent), m_hWnd(Glidewave_FN::NewWindowHandle())
{
}

void StreamingControl::setSampleRate(qint32 value)
{
    // A refused value leaves the old one in place and raises no PropertyChanged.
    if (!ControlSupport::acceptSampleRate(value, m_reportErrors))
        return;
    m_sampleRate = value;
    emit PropertyChanged(QStringLiteral("SampleRate"));
}

void StreamingControl::setNumberChannels(qint32 value)
{
    if (!ControlSupport::acceptChannels(value, m_reportErrors))
        return;
    m_numberChannels = value;
    emit PropertyChanged(QStringLiteral("NumberChannels"));
}

void StreamingControl::setRaiseAudioLevelEvents(qint32 value)
{
    m_raiseAudioLevelEvents = value;
    emit PropertyChanged(QStringLiteral("RaiseAudioLevelEvents"));
}

void StreamingControl::setReportErrors(bool value)
{
    m_reportErrors = value;
    emit PropertyChanged(QStringLiteral("ReportErrors"));
}

void StreamingControl::setReturnBuffers(bool value)
{
    m_returnBuffers = value;
    emit PropertyChanged(QStringLiteral("ReturnBuffers"));
}

void StreamingControl::setSynchronousAudioLevelEvents(bool value)
{
    m_synchronousAudioLevelEvents = value;
    emit PropertyChanged(QStringLiteral("SynchronousAudioLevelEvents"));
}

bool StreamingControl::takeLevels(qint16 left, qint16 right)
{
    return ControlSupport::takeLevels(m_raiseAudioLevelEvents, left, right, m_left, m_right);
}

void StreamingControl::raiseLevels()
{
    if (m_synchronousAudioLevelEvents) {
        emit AudioLevelUpdate(m_left, m_right);
        return;
    }
    // The pair is packed when posted, so the event reports these levels even if a later block
    // changes m_left and m_right first.
    postToWindow(m_hWnd, StreamingMessages::LevelUpdate, WaveFormatMod::MakeLong(m_left, m_right), 0);
}

void StreamingControl::raisePackedLevels(qintptr packed)
{
    emit AudioLevelUpdate(WaveFormatMod::HiWord(qint32(packed)), WaveFormatMod::LoWord(qint32(packed)));
}

void StreamingControl::deviceFailed(qint32 code, const QString& label)
{
    MultimediaAPI::ReportMMError(code, m_reportErrors, label);
    // Raised even with m_reportErrors off, so a host without message boxes still gets the code.
    emit PlayerError(code);
}
