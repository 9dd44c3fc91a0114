// Helpers of the codec and WMA class tests: a warning collector, test audio and a stand-in conversion tool.
#pragma once

#include "shared/audiofiles/caudiowma.h"
#include "shared/general/cbderr.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "testsupport/standintool.h"
#include "testsupport/testsandbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>

namespace codectest {

// The WMA profile file the build installs.
inline const QString kShippedProfiles = QStringLiteral(ARVO_DEFAULT_COMMON_FILES "/Brindle Shared/Arvo v4/bdav4.prx");

// Makes the shipped profile file the program's for the scope; the old one comes back at its end.
class ShippedProfiles {
public:
    ShippedProfiles() : m_old(CAudioWMA::ProgramProfileFile()) { CAudioWMA::SetProgramProfileFile(kShippedProfiles); }
    ~ShippedProfiles() { CAudioWMA::SetProgramProfileFile(m_old); }
    ShippedProfiles(const ShippedProfiles&) = delete;
    ShippedProfiles& operator=(const ShippedProfiles&) = delete;

private:
    QString m_old;
};

// Collects the warnings an audio file sends.
struct Warnings : IAudioFileEventSink {
    void NonFatalError(const CBDErr& w) override { list.append(w); }
    bool has(qint32 number) const
    {
        for (const CBDErr& w : list)
            if (w.Number == number)
                return true;
        return false;
    }
    QList<CBDErr> list;
};

// A rising tone of 16-bit PCM; channels differ in pitch when stereoSpread is set.
inline QByteArray tone(double seconds, int rate = 44100, int channels = 2, double base = 300, double rise = 100,
                       double stereoSpread = 0)
{
    const qint64 frames = qint64(seconds * rate);
    QByteArray bytes(frames * channels * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(bytes.data());
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = qint16(9000 * std::sin(2 * M_PI * (base + rise * i / rate + stereoSpread * c) * i / rate));
    return bytes;
}

// A folder with a stand-in conversion tool, and a disk that refuses further data.
using testsupport::ToolFolder;
using testsupport::FileSizeLimit;

// A stand-in tool that writes its arguments, one a line, to "args" beside itself and puts a byte
// into the /DSTFILE= target.
inline QByteArray recordingTool()
{
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
           "for a in \"$@\"; do case \"$a\" in /DSTFILE=*) printf 'x' > \"${a#/DSTFILE=}\";; esac; done\nexit 0\n";
}

}  // namespace codectest
