// One recording segment of a log: its place in time, one audio file per output, and the hour
// information file it updates when it closes.
#pragma once

#include "platform/widgetry/sdate.h"
#include "shared/general/cbderr.h"
#include "shared/logtypes/cloginfo.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logtypes/iaudioformat.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class CLog;
class CHourlyInf;
class IndirectConversion;

class CEvent : public QObject, public IAudioFileEventSink {
    Q_OBJECT
public:
    explicit CEvent(QObject* parent = nullptr);
    ~CEvent() override;

    bool EventActive = false;      // computed and not yet closed
    bool EventReady = false;       // every output file open
    qint32 SystemMarkCount = 0;    // record number of the last system mark of the hour (32-bit: no limit at 32767)
    SDate sdStart;
    SDate sdPrepare;
    CLogInfo loginf;

    std::shared_ptr<CLog> Log() const { return m_log; }
    void setLog(std::shared_ptr<CLog> log) { m_log = std::move(log); }
    std::shared_ptr<CHourlyInf> ActionPoints();
    void setActionPoints(std::shared_ptr<CHourlyInf> inf) { m_actionPoints = std::move(inf); }

    qint32 OutputFormatCount() const { return qint32(m_files.size()); }
    void setOutputFormatCount(qint32 count);
    void SetFormat(qint32 iOutput, std::shared_ptr<IAudioFormat> oFormat);
    std::shared_ptr<IAudioFile> AudioFile(qint32 iOutput) const;

    // The PCM the recorder hands over (the capture format).
    void setMemFormat(const WaveFormatRecord& format) { m_memFormat = format; }
    WaveFormatRecord memFormat() const { return m_memFormat; }

    // Places the segment at the first boundary strictly after sdStart.
    void GetNextEvent(const SDate& sdStartAfter);
    // Opens one file per output; EventPrepared when all opened, else a retry 10 s later.
    void PrepareEvent();
    // Closes the files, checks their lengths, writes the hour information file and the log's
    // last (and first) position, raises EventClosed.
    void CloseEvent();
    // Closes the files of a segment that never received audio: no length report, no hour file,
    // no last position.
    void CloseFilesOnly();
    void WriteAudioData(const void* pBuffer, qint32 lLength);
    void BufLenSecs(double dSeconds);

    // Whether the segment became the current one since it was computed (it then holds audio).
    bool BecameCurrent = false;

    // The file that output n of the segment is written to (after a clash with a file left by an
    // earlier run, the alternative name chosen).
    QString OutputFileName(qint32 iOutput) const;

    // The lead in seconds with which a log prepares its segments.
    static float PrepareLead(qint16 logNum);
    // The length tolerance of a format type (registry "CaptureAccuracy" + extension, default "5").
    static float LengthTolerance(qint32 formatType);
    // The report of files of the wrong length in the segment starting `when` (a local date and time).
    static QString WrongLengthText(const QString& when, const QString& fileLines);
    // The segment's start as that report gives it.
    QString StartText() const;

    void NonFatalError(const CBDErr& oWarning) override;

signals:
    void GetLogPath(QString& sPath);
    void EventPrepared();
    void GetHaveRunLog(qint16& iHaveRun);
    void SetHaveRunLog(qint16 iHaveRun);
    void EventClosed();
    void NonFatalErrorRaised(CBDErr& oErr);
    // An output written through a temporary WAV is being converted after the close: its length is
    // checked against the tolerance when the conversion has ended.
    void ConversionQueued(std::shared_ptr<IndirectConversion> conversion, float tolerance);

private:
    QString logPath();
    QString plannedFileName(const QString& logPath, qint32 iOutput) const;
    void raiseError(CBDErr err);

    std::shared_ptr<CLog> m_log;
    std::shared_ptr<CHourlyInf> m_actionPoints;
    std::vector<std::shared_ptr<IAudioFile>> m_files;
    std::vector<std::shared_ptr<IAudioFormat>> m_formats;
    std::vector<QString> m_fileNames;
    WaveFormatRecord m_memFormat = WaveFormatRecord::pcm(44100, 2, 16);
};
