// The codec audio class: MP2, MP3 and OGG files (and PCM or IMA ADPCM WAV) through the codec kit.
#pragma once

#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/continuableaudiofile.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/logtypes/iaudioformat.h"

#include <QString>
#include <QStringList>
#include <memory>

class CodecFileObject;

class CAudioNCT : public CodecFileBase, public IAudioFormat, public ContinuableAudioFile {
public:
    // Negative results beyond -1, shared with the other codec-side class (see codecfilesupport.h):
    // resWriteFailed, resCloseFailed, resDeleteFailed, resRenameFailed, resConversionFailed.
    using ExtraResults = CodecFileSupport::Result;
    using enum CodecFileSupport::Result;

    CAudioNCT();
    ~CAudioNCT() override;
    CAudioNCT(const CAudioNCT&) = delete;
    CAudioNCT& operator=(const CAudioNCT&) = delete;

    // The class's own interface.
    std::shared_ptr<CAudioNCT> CopyNCT() const;
    qint32 BitRate() const { return m_iBitRate; }
    qint32 FormatTag() const { return m_lFormatTag; }
    void SetFileFormat(qint32 FormatType, qint32 SampleRate, qint32 BitRate, qint32 Channels, qint32 FormatTag);

    // The conversion tool as installed, and the arguments an indirect close passes to it.
    static QString ConversionToolPath();
    QStringList ConversionArguments() const;
    // With "/APPEND" for an MP3 target that exists: the WAV continues it (see ContinueAudioFile).
    QStringList ConversionArgumentsFor(const QString& source, const QString& target) const override;
    // "/SRCFILE=<source>", "/DSTFILE=<target>", "/DSTFORMAT=<format text, double quotes as apostrophes>".
    static QStringList ConversionArguments(const QString& source, const QString& target, const ::CommonFormat& format);
    // Runs the tool on a finished temporary WAV and waits for it. 0 when it ended with exit code 0
    // and the target exists; otherwise a text for the warning in *why and resConversionFailed.
    static qint32 RunConversionTool(const QStringList& arguments, const QString& target, QString* why);
    // The leading whole number of an INI value, halves to the even neighbour; 0 when there is none.
    static qint32 LenientNumber(const QString& text);

    // IAudioFormat
    void SaveFormat(const QString& File, const QString& Section) override;
    void LoadFormat(const QString& File, const QString& Section) override;
    qint32 FormatType() const override { return m_lFormatType; }
    double DataSize(float Period) const override;
    std::shared_ptr<IAudioFormat> CopyFormat() const override;
    QString Description() const override;
    qint32 SampleRate() const override { return m_lSampleRate; }
    qint16 Channels() const override { return qint16(m_iChannels); }
    bool IsSameFormat(const IAudioFormat* oFormat) const override;
    using IAudioFormat::IsSameFormat;
    ::CommonFormat CommonFormat() const override;
    void setCommonFormat(const ::CommonFormat& format) override;
    using IAudioFormat::setCommonFormat;
    qint32 GetBlockAlign() const override { return m_iChannels * 2; }

    // IAudioFile
    bool AudioOpen() const override;
    WaveFormatRecord MemFormat() const override;
    std::shared_ptr<IAudioFile> CopyFile() const override;
    [[nodiscard]] qint32 WriteAudioData(const void* pAudioBuffer, qint32 lBufferLen) override;
    [[nodiscard]] qint32 CloseAudioFile() override;
    void InitialiseCompression() override;
    void TerminateCompression() override { m_bOutputFormatSet = false; }
    [[nodiscard]] qint32 ReadAudioData(void* lpBuffer, float fBufLen) override;
    void SeekFraction(float Fraction) override;
    double AudioLength() const override;
    double CurrentPosition() const override;

    // ContinuableAudioFile: MP3 and MP2 written directly are continued after their last whole
    // frame, Ogg Vorbis with a further chained stream, an MP3 written through a WAV by a new WAV
    // whose conversion appends to it; silence is whole silent frames in MP3 and MP2, the encoder's
    // steady silent packet repeated in Ogg Vorbis, and a hole in a PCM WAV (an indirect write's too).
    [[nodiscard]] qint32 ContinueAudioFile(const QString& sFile, qint64* heldMemBytes) override;
    [[nodiscard]] qint32 WriteSilence(qint64 memBytes) override;

protected:
    void storeMemFormat(const WaveFormatRecord& format) override;
    void deferDirectWrites(bool on) override;
    bool releaseDirectWrites() override;

private:
    [[nodiscard]] qint32 OpenReadFile(const QString& sFile) override;
    [[nodiscard]] qint32 OpenWriteFile(const QString& sFile) override;
    [[nodiscard]] qint32 CloseDirect();
    [[nodiscard]] qint32 continueIndirect(const QString& sFile, qint64* heldMemBytes);
    [[nodiscard]] qint32 continueWav(const QString& sFile, const QString& wavName, qint64* heldMemBytes);
    // A direct write whose end the disk refused: the file keeps its audio under its final name.
    [[nodiscard]] qint32 closeIncomplete(const QString& why);
    [[nodiscard]] qint32 CloseIndirect();
    qint32 codecIdentifier() const;

    qint32 m_lFormatType = aftWAV;   // an enAudioFormatType
    qint32 m_lSampleRate = 44100;
    qint32 m_iChannels = 2;
    qint32 m_iBitRate = 0;
    qint32 m_lFormatTag = 17;

    std::unique_ptr<CodecFileObject> m_oCodec;
    WaveFormatRecord m_wfxMemFormat;
    bool m_bOutputFormatSet = false;
};
