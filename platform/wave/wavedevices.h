// The numbered wave input and output devices: declared virtual devices first, then the
// machine's ALSA capture and playback devices.
//
// Virtual device declarations: $ARVO_VIRTUAL_DEVICES, else the registry string value
// VirtualWaveDevices under "SOFTWARE\Brindle\Arvo v4". Entries are separated by ';', each "in:" or
// "out:", a kind and its argument; a malformed entry is skipped and logged.
//   in:tone:440,880@50     sine per channel (the last frequency repeats), peak 50 % (the default)
//   in:silence             zeros
//   in:noise:@20           repeatable noise, peak 20 %
//   in:ramp                sample counter: every 16-bit sample the previous one + 1 (wrapping)
//   in:ramp:frames         frame counter: the first channel the frame number (wrapping at 16 bits),
//                          the others its negation
//   in:steps:80/1000,20/2000  square wave whose peak follows the schedule (percent/ms), repeated
//   in:file:/path/x.wav    any audio file FFmpeg reads, resampled to the open format, looped
//   in:alsa:null, out:alsa:hw:1,0  an ALSA PCM by name
//   out:sink, out:sink:/path/out.raw  plays at the clock's pace; discards, or appends what it plays
//   in:ramp:frames|skip:250@5,1700@20  any virtual input, dropping 250 ms of its audio 5 s after it
//                          opens and 1.7 s at 20 s, without a word (its signal goes on)
// Virtual devices follow platform::Clock: on the simulated clock exactly the frames of each
// advance(), else paced by a 20 ms real-time timer.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform {

struct WaveDeviceInfo {
    enum Kind { Alsa, Tone, Silence, Noise, Ramp, FrameRamp, Steps, File, Sink };
    bool input = true;
    Kind kind = Alsa;
    QString name;                          // shown to people
    QString alsaName;                      // Alsa: the PCM to open ("plughw:0,0", "null", "default")
    QList<double> frequencies;             // Tone: one per channel, the last repeated
    double peakPercent = 50;               // Tone, Noise: peak level of full scale
    QList<QPair<double, int>> steps;       // Steps: (peak percent, milliseconds), repeated
    QString path;                          // File: the audio file; Sink: where played audio is appended
    // Virtual inputs: stretches the device skips without a word, as a plug-in that drops audio
    // would: (ms from the device's opening, length in ms); the signal goes on meanwhile.
    QList<QPair<qint64, qint64>> skips;
};

class WaveDevices {
public:
    // Device ids run 0..count-1; -1 (the mapper) is the first device.
    static int inputCount();
    static int outputCount();
    static std::optional<WaveDeviceInfo> input(int id);
    static std::optional<WaveDeviceInfo> output(int id);
    static QString inputName(int id);
    static QString outputName(int id);

    // The declaration text in use: setDeclarations() if called, else $ARVO_VIRTUAL_DEVICES, else the
    // registry value "VirtualWaveDevices" under "SOFTWARE\Brindle\Arvo v4".
    static QString declarations();
    // Replaces the declarations of this process (a program's main(), tests) and re-reads the list.
    static void setDeclarations(const QString& text);
    // Drops what setDeclarations() set: the environment and the registry count again.
    static void useDefaultDeclarations();
    // Adds one device ("in:tone:440,880", "out:sink") and returns its id, or -1 when malformed.
    static int addVirtualDevice(const QString& declaration);
    // Re-reads declarations and the ALSA card list.
    static void reload();
    // Problems found in the declarations at the last reload (each malformed entry is skipped).
    static QStringList declarationErrors();

    // Parses "in:tone:440,880;in:ramp;out:sink:/tmp/played.raw" into devices. A virtual input
    // may end in "|skip:<ms>@<s>,...": it drops <ms> of its audio <s> seconds after it opens.
    static bool parse(const QString& text, QList<WaveDeviceInfo>* devices, QStringList* errors);

    // Messages of the layer and of alsa-lib go here (the debug log); stderr stays quiet.
    using LogHandler = std::function<void(const QString& text)>;
    static void setLogHandler(LogHandler handler);
    static void log(const QString& text);
    static void installAlsaErrorHandler();
};

}  // namespace platform
