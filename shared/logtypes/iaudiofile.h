// A reader and writer of one audio segment file in the object's own format.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logtypes/logtypesenums.h"
#include "shared/logtypes/waveformatrecord.h"

class IAudioFile {
public:
    virtual ~IAudioFile() = default;

    // The warning sink; not owned: the owner clears it (nullptr) before the sink goes away.
    virtual IAudioFileEventSink* Parent() const = 0;
    virtual void setParent(IAudioFileEventSink* sink) = 0;

    // Final name of the file; set by a successful OpenAudioFile.
    virtual QString AudioFileName() const = 0;
    virtual void setAudioFileName(const QString& name) = 0;

    // Seconds of audio one internal buffer holds (1.0 unless set).
    virtual double BufLenSecs() const = 0;
    virtual void setBufLenSecs(double secs) = 0;

    virtual bool AudioOpen() const = 0;
    // The name actually being written (temporary until close).
    virtual QString RecordedFileName() const = 0;

    // The memory format. setMemFormat refuses a non-PCM record with RaisedError &H80042710
    // ("The memory format must be PCM") and keeps the old one; implementations store through
    // storeMemFormat, which only ever sees PCM records.
    virtual WaveFormatRecord MemFormat() const = 0;
    void setMemFormat(const WaveFormatRecord& format)
    {
        RequirePcmMemFormat(format);
        storeMemFormat(format);
    }

    // Same class, file name, sink, memory format and file format; not open.
    std::shared_ptr<IAudioFile> Copy() const { return CopyFile(); }
    virtual std::shared_ptr<IAudioFile> CopyFile() const = 0;

    // Encodes and appends lBufferLen bytes of memory-format audio; negative = refused, nothing written.
    [[nodiscard]] virtual qint32 WriteAudioData(const void* pAudioBuffer, qint32 lBufferLen) = 0;
    // 0 on success; any other value is a failure.
    [[nodiscard]] virtual qint32 OpenAudioFile(const QString& sFile, enFileMode eMode) = 0;
    // 0 on success, negative on failure.
    [[nodiscard]] virtual qint32 CloseAudioFile() = 0;
    virtual void InitialiseCompression() = 0;
    virtual void TerminateCompression() = 0;
    // Reads up to fBufLen seconds converted to MemFormat into lpBuffer (which must hold fBufLen
    // seconds of MemFormat); bytes placed, 0 at the end, negative on failure.
    [[nodiscard]] virtual qint32 ReadAudioData(void* lpBuffer, float fBufLen) = 0;
    virtual void SeekFraction(float Fraction) = 0;
    virtual double AudioLength() const = 0;
    virtual double CurrentPosition() const = 0;
    virtual bool HandleOutOfProcess() const = 0;
    // Bytes read from the file but not yet decoded; empty when there are none.
    virtual QByteArray GetLeftOverBuffer() = 0;
    virtual void SetLeftOverBuffer(const void* lpBuffer, qint32 BufferSize) = 0;

protected:
    virtual void storeMemFormat(const WaveFormatRecord& format) = 0;

    // OpenAudioFile of every file class: reading runs openRead, writing openWrite, and any other mode
    // opens nothing and changes nothing; a result of 0 names the file.
    template <class OpenRead, class OpenWrite>
    static qint32 openByMode(const QString& sFile, enFileMode eMode, QString& audioFileName, OpenRead openRead,
                             OpenWrite openWrite)
    {
        qint32 result = 0;
        if (eMode == fmRead)
            result = openRead(sFile);
        else if (eMode == fmWrite)
            result = openWrite(sFile);
        if (result == 0)
            audioFileName = sFile;
        return result;
    }
};
