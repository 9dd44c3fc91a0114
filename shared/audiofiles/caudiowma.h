// The WMA audio class: WMA files in the profile chosen from the program's WMA profile file.
#pragma once

#include "shared/audiofiles/codecfilesupport.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/continuableaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class WmaFileObject;
class WaveFileObject;

class CAudioWMA : public CodecFileBase, public IAudioFormat, public ContinuableAudioFile {
public:
    // Negative results beyond -1, shared with the other codec-side class (see codecfilesupport.h):
    // resWriteFailed, resCloseFailed, resDeleteFailed, resRenameFailed, resConversionFailed.
    using ExtraResults = CodecFileSupport::Result;
    using enum CodecFileSupport::Result;

    CAudioWMA();
    ~CAudioWMA() override;
    CAudioWMA(const CAudioWMA&) = delete;
    CAudioWMA& operator=(const CAudioWMA&) = delete;

    // The program's WMA profile file, read by every new object (empty until a program sets it).
    static void SetProgramProfileFile(const QString& path);
    static QString ProgramProfileFile();
    // Where the installation keeps it: <common program files>/Brindle Shared/Arvo v4/bdav4.prx.
    static QString InstalledProfileFile();
    // Why nothing could be written in WMA with this profile file (none set, not found, unreadable
    // or malformed) as a sentence for the operator; empty when it loads.
    static QString ProfileFileProblem(const QString& path);

    // The class's own interface.
    std::shared_ptr<CAudioWMA> CopyWMA() const;
    qint32 ProfileNum() const { return m_lProfileNum; }
    void setProfileNum(qint32 number);
    // The profile file this object loaded, and the arguments an indirect close passes to the tool.
    QString ProfileFile() const { return m_sProfileFile; }
    QStringList ConversionArguments() const;
    QStringList ConversionArgumentsFor(const QString& source, const QString& target) const override;

    // IAudioFormat
    void SaveFormat(const QString& File, const QString& Section) override;
    void LoadFormat(const QString& File, const QString& Section) override;
    qint32 FormatType() const override { return aftWMA; }
    double DataSize(float Period) const override;
    std::shared_ptr<IAudioFormat> CopyFormat() const override;
    QString Description() const override;
    qint32 SampleRate() const override;
    qint16 Channels() const override;
    bool IsSameFormat(const IAudioFormat* oFormat) const override;
    using IAudioFormat::IsSameFormat;
    ::CommonFormat CommonFormat() const override;
    void setCommonFormat(const ::CommonFormat& format) override;
    using IAudioFormat::setCommonFormat;
    qint32 GetBlockAlign() const override { return Channels() * 2; }

    // IAudioFile
    bool AudioOpen() const override;
    WaveFormatRecord MemFormat() const override;
    std::shared_ptr<IAudioFile> CopyFile() const override;
    [[nodiscard]] qint32 WriteAudioData(const void* pAudioBuffer, qint32 lBufferLen) override;
    [[nodiscard]] qint32 CloseAudioFile() override;
    void InitialiseCompression() override;
    void TerminateCompression() override { TerminateArrayConversion(); }
    [[nodiscard]] qint32 ReadAudioData(void* lpBuffer, float fBufLen) override;
    void SeekFraction(float Fraction) override;
    double AudioLength() const override;
    double CurrentPosition() const override;

    // ContinuableAudioFile: a WMA file is never written on in place (an earlier recording of its
    // segment is copied in); silence goes into an indirect write's WAV as a hole, as it does for the
    // other outputs, and through the encoder otherwise.
    [[nodiscard]] qint32 ContinueAudioFile(const QString&, qint64*) override { return resNotContinuable; }
    [[nodiscard]] qint32 WriteSilence(qint64 memBytes) override;

protected:
    void storeMemFormat(const WaveFormatRecord& format) override;
    void deferDirectWrites(bool on) override;
    bool releaseDirectWrites() override;

private:
    [[nodiscard]] qint32 OpenReadFile(const QString& sFile) override;
    [[nodiscard]] qint32 OpenWriteFile(const QString& sFile) override;
    [[nodiscard]] qint32 CloseIndirect();
    void InitialiseArrayConversion();
    void TerminateArrayConversion();
    QByteArray ConvertArray(const QList<qint16>& samples);
    QByteArray FlushArray();   // what the converter holds at the end of the file

    qint32 m_lProfileNum = 0;
    QString m_sProfileFile;

    std::unique_ptr<WmaFileObject> m_oAudioFile;
    WaveFormatRecord m_wfxMemFormat;
    std::unique_ptr<WaveFileObject> m_oConverter;
    bool m_bNoConversion = false;
    bool m_bReadEnded = false;               // the file gave its last frames (and the converter its)
    QByteArray m_pendingOut;                 // converted audio that did not fit the caller's buffer
};
