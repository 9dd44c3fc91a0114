// The numbered wave input and output devices: declared virtual devices first, then the
// machine's ALSA capture and playback devices.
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
