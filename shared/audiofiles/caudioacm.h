// The WAV audio class: format settings of a WAV output and the reader/writer of one RIFF WAVE file.
#pragma once

#include "platform/acm/acm.h"
#include "platform/riff/rifffile.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/continuableaudiofile.h"
#include "shared/audiofiles/deferredaudiowrites.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/audiofiles/partfile.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QByteArray>
#include <QString>
#include <memory>

class WaveFileObject;

class CAudioACM : public IAudioFile, public IAudioFormat, public ContinuableAudioFile, public DeferredAudioWrites {
public:
    // Negative results of this class beyond the documented ones; each number has one meaning.
    enum ExtraResults : qint32 {
        resCompressFailed = -10,        // WriteAudioData: the compression manager refused the buffer
        resDeleteFailed = -11,          // CloseAudioFile: an empty file could not be deleted
        resRenameFailed = -12,          // CloseAudioFile: the file keeps its temporary name
        resIncomplete = -13,            // CloseAudioFile: audio the disk refused is lost; the file holds
                                        // what was written, under its final name
        resConvertFailed = -14,         // WriteAudioData: the rate/channel converter failed
    };
    // Documented results given a name here: OpenAudioFile for reading when no PCM format can be
    // made of the file's (no decoder, block alignment 0, ...); for writing when the file format
    // cannot be written (no encoder for it).
    static constexpr qint32 resNoPcmFormat = -10;
    static constexpr qint32 resFormatNotWritten = -7;

    CAudioACM();
    ~CAudioACM() override;
    CAudioACM(const CAudioACM&) = delete;
    CAudioACM& operator=(const CAudioACM&) = delete;

    // The class's own interface.
    void SetFileFormat(qint32 SampleRate, qint32 Channels, qint32 FormatTag);
    std::shared_ptr<CAudioACM> CopyACM() const;
    qint32 FormatTag() const { return m_lFormatTag; }

    // IAudioFormat
    void SaveFormat(const QString& File, const QString& Section) override;
    void LoadFormat(const QString& File, const QString& Section) override;
    qint32 FormatType() const override { return aftWAV; }
    double DataSize(float Period) const override;
    std::shared_ptr<IAudioFormat> CopyFormat() const override;
    QString Description() const override;
    qint32 SampleRate() const override { return m_lSampleRate; }
    qint16 Channels() const override { return qint16(m_lChannels); }
    bool IsSameFormat(const IAudioFormat* oFormat) const override;
    using IAudioFormat::IsSameFormat;
    ::CommonFormat CommonFormat() const override;
    void setCommonFormat(const ::CommonFormat& format) override;
    using IAudioFormat::setCommonFormat;
    qint32 GetBlockAlign() const override;

    // IAudioFile
    IAudioFileEventSink* Parent() const override { return m_pParent; }
    void setParent(IAudioFileEventSink* sink) override { m_pParent = sink; }
    QString AudioFileName() const override { return m_sAudioFileName; }
    void setAudioFileName(const QString& name) override { m_sAudioFileName = name; }
    double BufLenSecs() const override { return m_dBufLenSecs; }
    void setBufLenSecs(double secs) override { m_dBufLenSecs = secs; }
    bool AudioOpen() const override;
    QString RecordedFileName() const override { return m_sRecordedFileName; }
    WaveFormatRecord MemFormat() const override { return m_wfxMemFormat; }
    std::shared_ptr<IAudioFile> CopyFile() const override;
    [[nodiscard]] qint32 WriteAudioData(const void* pAudioBuffer, qint32 lBufferLen) override;
    [[nodiscard]] qint32 OpenAudioFile(const QString& sFile, enFileMode eMode) override;
    [[nodiscard]] qint32 CloseAudioFile() override;
    void InitialiseCompression() override;
    void TerminateCompression() override;
    [[nodiscard]] qint32 ReadAudioData(void* lpBuffer, float fBufLen) override;
    void SeekFraction(float Fraction) override;
    double AudioLength() const override;
    double CurrentPosition() const override;
    bool HandleOutOfProcess() const override { return false; }
    QByteArray GetLeftOverBuffer() override;
    void SetLeftOverBuffer(const void* lpBuffer, qint32 BufferSize) override;

    // ContinuableAudioFile: a PCM or IMA ADPCM WAV of this object's file format whose data chunk
    // comes last is continued after its last whole block; silence in those two formats is a run of
    // zero bytes (a hole in the file where the file system allows), since zero blocks decode as
    // silence in both.
    [[nodiscard]] qint32 ContinueAudioFile(const QString& sFile, qint64* heldMemBytes) override;
    [[nodiscard]] qint32 WriteSilence(qint64 memBytes) override;

    // DeferredAudioWrites: an encoded buffer waits in the accumulator, as one a full disk refused.
    void DeferWrites(bool on) override;
    bool ReleaseWrites() override;

    // Seconds of audio after which a file being written has its RIFF and data sizes brought up
    // to date, so a writer that dies leaves a file that opens with what it wrote. The audio itself
    // is written buffer by buffer, whatever this period.
    static constexpr double kSizeRefreshSecs = 1.0;

protected:
    void storeMemFormat(const WaveFormatRecord& format) override { m_wfxMemFormat = format; }

private:
    bool BuildFileFormat();
    [[nodiscard]] qint32 OpenReadFile(const QString& sFile);
    [[nodiscard]] qint32 OpenWriteFile(const QString& sFile);
    // The checks and the take-over of ContinueAudioFile; the file is open for writing on success.
    [[nodiscard]] qint32 continueWriteFile(const QString& sFile, qint64* heldFrames);
    bool zeroBlocksAreSilence() const;
    void AllocateBuffers();
    void drainReadConverter();
    void FreeBuffers();

    qint32 failWriteOpen(qint32 result, const QString& reason);
    bool writeAccumulator();
    bool refreshSizes();
    bool resampling() const;   // memory and file PCM differ in rate or channels
    qint64 encodedBound(qint64 memBytes) const;
    bool appendEncoded(const char* data, qint32 length);
    bool compress(const char* data, qint32 length, quint32 flags);
    bool convertAndCompress(const char* data, qint32 length, quint32 flags, bool* convertFailed);
    qint32 pcmBytesPerFileBlock() const;   // PCM bytes that make one block of the file format
    void warn(qint32 number, const QString& source, const QString& description) const;
    void findPlaceholderSizes(const platform::RiffChunk& riff);
    qint64 dataSize() const;
    void findAudioFrames(qint64 stated);
    qint64 audibleFrames(qint64 decodedFrames);

    // Format settings.
    qint32 m_lSampleRate = 44100;
    qint32 m_lChannels = 2;
    qint32 m_lFormatTag = 1;

    WaveFormatRecord m_wfxMemFormat;
    double m_dBufLenSecs = 1.0;
    std::unique_ptr<platform::RiffFile> m_hAudioFile;
    bool m_bWriting = false;
    bool m_deferWrites = false;    // an encoded buffer waits in the accumulator until ReleaseWrites
    platform::RiffChunk m_ckRIFF;
    platform::RiffChunk m_ckData;
    qint64 m_dataSize = 0;         // bytes of audio in the data chunk (reading: as found or repaired)
    // Reading a compressed format: the frames of audio it holds, the fact chunk's count where the
    // audio ends inside the last block (the writer completes that block with silence), else every
    // frame of its whole blocks; -1 for PCM, whose data ends the audio.
    qint64 m_audioFrames = -1;
    qint64 m_framesPerBlock = 0;   // file-PCM frames one block of the file format decodes to
    qint64 m_nextFrame = 0;        // file-PCM frame that the next decoded block begins with

    QByteArray m_pFileFormat;      // the file format record, m_lFormatSize bytes
    WaveFormatRecord m_wfxFileFormat;
    WaveFormatRecord m_wfxFileFormatPCM;
    ConversionStream m_tyCompress;
    ConversionStream m_tyDecompress;
    ConversionStream m_tyResample;   // writing: memory PCM to file PCM of another rate or channel count
    std::unique_ptr<WaveFileObject> m_tyConvertFileToMem;

    QByteArray m_pBuffer;          // encoded bytes of the buffer being written (sized at open), read buffer
    qint32 m_iBufferLen = 0;
    qint32 m_iBytesInBuffer = 0;
    qint64 m_refreshBytes = 1;     // data bytes written between two refreshes of the header sizes
    QByteArray m_resampled;        // work buffer of the memory-to-file converter, sized at open
    QByteArray m_compressWork;     // work buffer of the encoder, sized at open
    qint64 m_pcmBytesIn = 0;       // file-format PCM bytes given to the encoder
    qint64 m_pcmBytesOnDisk = 0;   // of those, the ones whose encoded blocks are in the file
    qint64 m_lastRefreshSize = 0;  // data bytes on disk when the header sizes were last written
    qint64 m_heldPcmBytes = 0;     // of m_pcmBytesIn, an earlier recording continued in place
    quint32 m_heldFact = 0;        // its own sample count, kept when nothing follows it
    bool m_resamplerUsed = false;  // the rate converter has been given audio since the open
    QByteArray m_pending;          // decoded memory-format bytes not yet handed out by ReadAudioData
    bool m_readTailDrained = false;  // the read converter's last frames were taken at the end of the data

    QString m_sAudioFileName;
    QString m_sRecordedFileName;
    PartFile::Lock m_partLock;   // our claim on the temporary while it is written
    IAudioFileEventSink* m_pParent = nullptr;
};
