// Reads and writes WMA (version 2 in ASF) files with the profiles of a profile file.
#pragma once

#include "shared/audiofiles/codeckit/kitfile.h"
#include "shared/audiofiles/codeckit/wmaprofilefile.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>

// Writing takes samples in the array format; reading gives them in the file's decoded format
// (FileSampleRate, FileChannels). Failures throw CodecKitError.
class WmaFileObject {
public:
    enum State : qint32 { stateClosed = 0, stateReading = 1, stateWriting = 2 };
    enum SeekMode : qint32 { seekCurrent = 1, seekFromEnd = 2, seekFromStart = 3 };

    WmaFileObject();
    ~WmaFileObject();
    WmaFileObject(const WmaFileObject&) = delete;
    WmaFileObject& operator=(const WmaFileObject&) = delete;

    // Loads the profiles; an empty path drops them. A missing or malformed file throws
    // and leaves the object without profiles.
    void LoadProfileFile(const QString& path);
    QString ProfileFile() const { return m_profiles.path(); }
    bool HasProfiles() const { return !m_profiles.isEmpty(); }
    const codeckit::WmaProfileFile& Profiles() const { return m_profiles; }
    // Selects a profile of the loaded file; an unknown number throws and keeps the old one.
    void SelectProfile(qint32 number);
    qint32 SelectedProfile() const { return m_selected.number; }
    // Profile of the opened file (matched by rate, channels and bit rate; 0 when none matches).
    qint32 FileProfileNum() const { return m_fileProfile; }

    void OpenForReading(const QString& path);
    void CreateForWriting(const QString& path);
    void CloseFile();
    qint32 FileState() const;

    void SetArrayFormat(qint32 sampleRate, qint32 channels);
    void WriteSamples(const qint16* samples, qsizetype sampleCount);
    void WriteSamples(const QList<qint16>& samples);
    // The same as bytes: any count, any alignment; a part frame at the end waits for the next call.
    void WriteBytes(const void* data, qsizetype bytes);
    // What the writes make waits in memory until ReleaseWrites, the next write or the close (on),
    // or goes to the disk as it is made (off, as at the start).
    void DeferWrites(bool on) { m_file.deferWrites(on); }
    // True when nothing waits any more (a full disk keeps refused bytes waiting).
    bool ReleaseWrites() { return m_file.releaseWrites(); }
    QList<qint16> ReadSamples(qint64 frames);
    qint64 Seek(qint64 position, qint32 mode);

    qint32 FileSampleRate() const;
    qint32 FileChannels() const;
    qint64 TotalSamples() const;
    qint64 LengthMs() const;

    // Of the selected profile (0 when none is selected).
    qint32 ProfileSampleRate() const { return m_selected.sampleRate; }
    qint32 ProfileChannels() const { return m_selected.channels; }
    qint32 ProfileBitRate() const { return m_selected.bitRate; }   // bits per second

private:
    codeckit::WmaProfileFile m_profiles;
    codeckit::WmaProfile m_selected;
    qint32 m_fileProfile = 0;
    codeckit::KitFile m_file;
};
