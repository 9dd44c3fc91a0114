// Device list: declared virtual devices and the ALSA cards' PCM devices.
#include "platform/wave/wavedevices.h"

#include "platform/errors/diagnostics.h"

#include "platform/registry/registrystore.h"

#include <QRecursiveMutex>
#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {

// The process-wide state behind WaveDevices, guarded by its mutex. A device's id is its index in
// inputs or outputs, where declared devices come first and the cards' devices follow.
struct DeviceList {
    QRecursiveMutex mutex;   // alsa-lib may log while the list is being read
    bool loaded = false;
    // Also the index of the first card device, which is where addVirtualDevice inserts.
    int declaredInputs = 0;
    int declaredOutputs = 0;
    // Declarations set by the program. While it holds a value, even an empty text, the environment
    // and the registry are not consulted.
    std::optional<QString> override;
    QList<WaveDeviceInfo> inputs;
    QList<WaveDeviceInfo> outputs;
    QStringList errors;
    WaveDevices::LogHandler logHandler;
};

// Built on first use, so a line can be logged or a handler set before any device list has been
// read.
DeviceList& list()
{
    static DeviceList l;
    return l;
}

void alsaErrorHandler(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    // A longer message is cut to fit; vsnprintf still terminates it.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    QString message = QStringLiteral("ALSA: %1").arg(QString::fromLocal8Bit(text));
    // A zero err means there is no error code to put into words.
    if (err)
        message += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(snd_strerror(err)));
    if (function)
        message += QStringLiteral(" in %1").arg(QString::fromLatin1(function));
    Q_UNUSED(file);
    Q_UNUSED(line);
    WaveDevices::log(message);
}

// Walks cards, then each card's PCM devices, then both directions, and appends what it finds; the
// entries already in the lists stay in front.
void enumerateAlsa(QList<WaveDeviceInfo>* inputs, QList<WaveDeviceInfo>* outputs)
{
    // -1 asks alsa-lib for the first card, and it comes back as -1 after the last one. The device
    // number below works the same way.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        const QByteArray ctlName = "hw:" + QByteArray::number(card);
        // A card that cannot be opened is passed over, and the search goes on from its number.
        if (snd_ctl_open(&ctl, ctlName.constData(), 0) < 0)
            continue;
        snd_ctl_card_info_t* cardInfo;
        snd_ctl_card_info_alloca(&cardInfo);
        // Stands in when the card does not tell its name.
        QString cardName = QStringLiteral("card %1").arg(card);
        if (snd_ctl_card_info(ctl, cardInfo) == 0)
            cardName = QString::fromLocal8Bit(snd_ctl_card_info_get_name(cardInfo));
        int dev = -1;
        while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
            for (bool capture : {true, false}) {
                snd_pcm_info_t* info;
                snd_pcm_info_alloca(&info);
                snd_pcm_info_set_device(info, unsigned(dev));
                snd_pcm_info_set_subdevice(info, 0);
                snd_pcm_info_set_stream(info, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK);
                // A device without this direction answers with an error, so one PCM device yields
                // an input, an output, both or neither.
                if (snd_ctl_pcm_info(ctl, info) < 0)
                    continue;
                WaveDeviceInfo d;
                d.input = capture;
                d.kind = WaveDeviceInfo::Alsa;
                // The plughw plug-in converts rate, channels and sample format where the hardware
                // lacks the requested ones.
                d.alsaName = QStringLiteral("plughw:%1,%2").arg(card).arg(dev);
                d.name = QStringLiteral("%1: %2 (%3)").arg(cardName, QString::fromLocal8Bit(snd_pcm_info_get_name(info)),
                                                         d.alsaName);
                (capture ? inputs : outputs)->append(d);
            }
        }
        snd_ctl_close(ctl);
    }
}

// The first source that has something wins: the program's override, then the environment variable,
// then the registry value. They are not merged.
QString readDeclarations(const DeviceList& l)
{
    if (l.override)
        return *l.override;
    const QByteArray env = qgetenv("ARVO_VIRTUAL_DEVICES");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const auto v = RegistryStore::instance().value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4"),
                                                   QStringLiteral("VirtualWaveDevices"));
    return v ? v->toString() : QString();
}

// Rebuilds both lists from nothing; the caller holds the mutex. Ids handed out earlier may mean
// other devices afterwards.
void loadLocked(DeviceList& l)
{
    l.inputs.clear();
    l.outputs.clear();
    l.errors.clear();
    QList<WaveDeviceInfo> declared;
    WaveDevices::parse(readDeclarations(l), &declared, &l.errors);
    for (const auto& d : declared)
        (d.input ? l.inputs : l.outputs).append(d);
    // Counted before the cards are added, or the counts would include them and later insertions
    // would land behind the cards.
    l.declaredInputs = int(l.inputs.size());
    l.declaredOutputs = int(l.outputs.size());
    // log takes the mutex this thread already holds, which works because the mutex is recursive. A
    // refused entry does not stop the others from loading.
    for (const QString& e : l.errors)
        WaveDevices::log(QStringLiteral("Virtual wave device declaration refused: %1").arg(e));
    if (qgetenv("ARVO_NO_ALSA_CARDS") != "1")
        enumerateAlsa(&l.inputs, &l.outputs);
    l.loaded = true;
}

// Reads the list on first use. The lock is released on return, so callers take it again before
// touching the lists.
DeviceList& loaded()
{
    auto& l = list();
    QMutexLocker lock(&l.mutex);
    if (!l.loaded) {
        // Installed before the cards are searched, so that alsa-lib's messages from the search
        // reach the log.
        WaveDevices::installAlsaErrorHandler();
        loadLocked(l);
    }
    return l;
}

// Empty parts are skipped, so "440,,880" gives two numbers and empty text succeeds with none. On
// failure the numbers before the bad part stay in out.
bool parseNumbers(const QString& text, QList<double>* out)
{
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok)
            return false;
        out->append(v);
    }
    return true;
}

// "440,880@30" -> numbers and an optional peak.
bool splitPeak(const QString& text, QString* head, double* peak)
{
    // Without an '@' peak keeps the value the caller gave it. "@20" gives an empty head and a peak
    // of 20.
    const int at = text.indexOf(QLatin1Char('@'));
    *head = at < 0 ? text : text.left(at);
    if (at >= 0) {
        bool ok = false;
        *peak = text.mid(at + 1).toDouble(&ok);
        if (!ok || *peak < 0 || *peak > 100)
            return false;
    }
    return true;
}

// "skip:250@10,3000@45" -> (10000, 250), (45000, 3000), in order and apart.
bool parseSkips(const QString& text, QList<QPair<qint64, qint64>>* skips)
{
    if (!text.startsWith(QLatin1String("skip:"), Qt::CaseInsensitive))
        return false;
    // End of the previous skip in ms. The next may begin exactly there but not earlier: after
    // 250@10 the limit is 10250. VirtualWaveIn's search for the next skip relies on this order.
    qint64 end = 0;
    // Empty parts are kept here, so a stray comma fails the number check and the whole list is
    // refused.
    for (const QString& part : text.mid(5).split(QLatin1Char(','))) {
        bool okLength = false, okAt = false;
        const qint64 length = part.section(QLatin1Char('@'), 0, 0).trimmed().toLongLong(&okLength);
        const double at = part.section(QLatin1Char('@'), 1).trimmed().toDouble(&okAt);
        const qint64 atMs = qint64(at * 1000.0);
        if (!okLength || !okAt || length <= 0 || !(at >= 0) || atMs < end || at > 1e9)
            return false;
        skips->append({atMs, length});
        end = atMs + length;
    }
    return true;
}

}  // namespace

// Reads entries of the form direction:kind:argument|options, separated by semicolons, e.g.
// "in:tone:440@50|skip:250@10". Each entry stands alone: a bad one adds an error and turns the
// result false, while the good ones are still appended. Either output pointer may be null.
bool WaveDevices::parse(const QString& text, QList<WaveDeviceInfo>* devices, QStringList* errors)
{
    bool allOk = true;
    for (const QString& raw : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        auto refuse = [&](const QString& why) {
            allOk = false;
            if (errors)
                errors->append(QStringLiteral("\"%1\": %2").arg(entry, why));
        };
        // Everything from the first '|' on is options and ';' ends an entry, so a file path can
        // contain neither.
        const QString device = entry.section(QLatin1Char('|'), 0, 0);
        const QString options = entry.section(QLatin1Char('|'), 1).trimmed();
        const QString dir = device.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        const QString kind = device.section(QLatin1Char(':'), 1, 1).trimmed().toLower();
        // Takes all the rest, further colons included, so "out:alsa:hw:0,0" keeps the PCM name
        // "hw:0,0". Unlike direction and kind it is not lowercased, since it may be a path.
        const QString arg = device.section(QLatin1Char(':'), 2).trimmed();
        if (dir != QLatin1String("in") && dir != QLatin1String("out")) {
            refuse(QStringLiteral("must start with in: or out:"));
            continue;
        }
        WaveDeviceInfo d;
        d.input = dir == QLatin1String("in");
        if (kind == QLatin1String("alsa")) {
            if (arg.isEmpty()) {
                refuse(QStringLiteral("an ALSA device needs a PCM name"));
                continue;
            }
            d.kind = WaveDeviceInfo::Alsa;
            d.alsaName = arg;
            d.name = QStringLiteral("ALSA %1").arg(arg);
        } else if (!d.input) {
            if (kind != QLatin1String("sink")) {
                refuse(QStringLiteral("an output device is sink or alsa"));
                continue;
            }
            d.kind = WaveDeviceInfo::Sink;
            d.path = arg;
            d.name = arg.isEmpty() ? QStringLiteral("Virtual sink") : QStringLiteral("Virtual sink (%1)").arg(arg);
        } else if (kind == QLatin1String("tone")) {
            QString head;
            if (!splitPeak(arg, &head, &d.peakPercent) || !parseNumbers(head, &d.frequencies)) {
                refuse(QStringLiteral("tone takes frequencies and an optional @peak percent, e.g. tone:440,880@50"));
                continue;
            }
            // "in:tone" and "in:tone:@50" name no frequency and get 1000 Hz. The generator takes
            // the last entry for surplus channels, so the list must not stay empty.
            if (d.frequencies.isEmpty())
                d.frequencies = {1000};
            d.kind = WaveDeviceInfo::Tone;
            QStringList f;
            for (double v : d.frequencies)
                f << QString::number(v);
            d.name = QStringLiteral("Virtual tone %1 Hz").arg(f.join(QLatin1Char('/')));
        } else if (kind == QLatin1String("silence")) {
            d.kind = WaveDeviceInfo::Silence;
            d.name = QStringLiteral("Virtual silence");
        } else if (kind == QLatin1String("noise")) {
            QString head;
            // The '@' is optional here: "noise:20" and "noise:@20" both reach splitPeak as "@20".
            // With no argument the default peak stays.
            if (!splitPeak(arg.isEmpty() ? QString() : QLatin1Char('@') + arg.section(QLatin1Char('@'), -1), &head,
                           &d.peakPercent)) {
                refuse(QStringLiteral("noise takes an optional peak percent, e.g. noise:@20"));
                continue;
            }
            d.kind = WaveDeviceInfo::Noise;
            d.name = QStringLiteral("Virtual noise");
        } else if (kind == QLatin1String("ramp")) {
            if (arg == QLatin1String("frames")) {
                d.kind = WaveDeviceInfo::FrameRamp;
                d.name = QStringLiteral("Virtual frame counter");
            } else if (arg.isEmpty()) {
                d.kind = WaveDeviceInfo::Ramp;
                d.name = QStringLiteral("Virtual sample counter");
            } else {
                refuse(QStringLiteral("ramp counts samples, or frames with ramp:frames"));
                continue;
            }
        } else if (kind == QLatin1String("steps")) {
            // Empty text has to fail here, because the loop below would not run at all.
            bool ok = !arg.isEmpty();
            for (const QString& step : arg.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool okLevel = false, okMs = false;
                const double level = step.section(QLatin1Char('/'), 0, 0).toDouble(&okLevel);
                const int ms = step.section(QLatin1Char('/'), 1, 1).toInt(&okMs);
                // Each step must last at least 1 ms; a step of no length could never be selected
                // by the generator.
                if (!okLevel || !okMs || level < 0 || level > 100 || ms <= 0) {
                    ok = false;
                    break;
                }
                d.steps.append({level, ms});
            }
            if (!ok) {
                refuse(QStringLiteral("steps takes level/ms pairs, e.g. steps:50/1000,0/2000"));
                continue;
            }
            d.kind = WaveDeviceInfo::Steps;
            d.name = QStringLiteral("Virtual level steps");
        } else if (kind == QLatin1String("file")) {
            if (arg.isEmpty()) {
                refuse(QStringLiteral("file needs a path"));
                continue;
            }
            d.kind = WaveDeviceInfo::File;
            d.path = arg;
            d.name = QStringLiteral("Virtual file player (%1)").arg(arg);
        } else {
            refuse(QStringLiteral("unknown kind \"%1\"").arg(kind));
            continue;
        }
        // Checked last, when kind and direction are known. The order of the tests means skips are
        // parsed only for virtual inputs; on refusal d is dropped together with any skips already
        // read.
        if (!options.isEmpty() && (d.kind == WaveDeviceInfo::Alsa || !d.input || !parseSkips(options, &d.skips))) {
            refuse(QStringLiteral("a virtual input may end in |skip:<ms>@<seconds>, e.g. |skip:250@10,3000@45"));
            continue;
        }
        if (devices)
            devices->append(d);
    }
    return allOk;
}

int WaveDevices::inputCount()
{
    auto& l = loaded();
    QMutexLocker lock(&l.mutex);
    return int(l.inputs.size());
}

int WaveDevices::outputCount()
{
    auto& l = loaded();
    QMutexLocker lock(&l.mutex);
    return int(l.outputs.size());
}

// Returns a copy, which stays valid when the list is reloaded.
std::optional<WaveDeviceInfo> WaveDevices::input(int id)
{
    auto& l = loaded();
    QMutexLocker lock(&l.mutex);
    // -1 stands for the default device, the first in the list. Declared devices come first, so any
    // declared input takes that place ahead of the cards.
    if (id == -1)
        id = 0;
    if (id < 0 || id >= l.inputs.size())
        return std::nullopt;
    return l.inputs.at(id);
}

std::optional<WaveDeviceInfo> WaveDevices::output(int id)
{
    auto& l = loaded();
    QMutexLocker lock(&l.mutex);
    if (id == -1)
        id = 0;
    if (id < 0 || id >= l.outputs.size())
        return std::nullopt;
    return l.outputs.at(id);
}

// An id outside the list gives an empty name, not an error.
QString WaveDevices::inputName(int id)
{
    const auto d = input(id);
    return d ? d->name : QString();
}

QString WaveDevices::outputName(int id)
{
    const auto d = output(id);
    return d ? d->name : QString();
}

// Goes through list and not loaded, so asking for the text does not trigger a search of the cards.
QString WaveDevices::declarations()
{
    auto& l = list();
    QMutexLocker lock(&l.mutex);
    return readDeclarations(l);
}

// Takes effect at once: the lists are rebuilt, cards included, before this returns.
void WaveDevices::setDeclarations(const QString& text)
{
    auto& l = list();
    QMutexLocker lock(&l.mutex);
    l.override = text;
    loadLocked(l);
}

// Without the override, the environment or the registry decides again.
void WaveDevices::useDefaultDeclarations()
{
    auto& l = list();
    QMutexLocker lock(&l.mutex);
    l.override.reset();
    loadLocked(l);
}

// Adds exactly one device and returns its id, or -1 if the text is refused or holds more or fewer
// than one. Callers must check for -1 before using the result, because input and output take it as
// the default device.
int WaveDevices::addVirtualDevice(const QString& declaration)
{
    QList<WaveDeviceInfo> parsed;
    QStringList errors;
    if (!parse(declaration, &parsed, &errors) || parsed.size() != 1) {
        log(QStringLiteral("Virtual wave device declaration refused: %1").arg(errors.join(QLatin1String("; "))));
        return -1;
    }
    auto& l = loaded();
    QMutexLocker lock(&l.mutex);
    // Declared devices come before the cards: insert after the last declared one.
    const bool in = parsed.first().input;
    auto& target = in ? l.inputs : l.outputs;
    int& declared = in ? l.declaredInputs : l.declaredOutputs;
    // With two declared inputs the new one gets id 2, and the first card's input moves from 2 to
    // 3.
    const int at = declared++;
    target.insert(at, parsed.first());
    // The text grows along with the list, so a later reload brings the device back. The current
    // text is copied into the override, which from now on hides changes to the environment and the
    // registry.
    const QString current = readDeclarations(l);
    l.override = current.isEmpty() ? declaration : current + QLatin1Char(';') + declaration;
    return at;
}

// Searches the cards again and rereads the declarations; an override, if set, is kept.
void WaveDevices::reload()
{
    auto& l = list();
    QMutexLocker lock(&l.mutex);
    loadLocked(l);
}

QStringList WaveDevices::declarationErrors()
{
    auto& l = loaded();
    QMutexLocker lock(&l.mutex);
    return l.errors;
}

// log works on a copy, so a line already under way may still reach the previous handler.
void WaveDevices::setLogHandler(LogHandler handler)
{
    auto& l = list();
    QMutexLocker lock(&l.mutex);
    l.logHandler = std::move(handler);
}

// May be called from any thread, and also while this thread holds the list's mutex.
void WaveDevices::log(const QString& text)
{
    LogHandler handler;
    {
        auto& l = list();
        // The handler may be called from a device thread while the list is locked elsewhere;
        // copying it under the lock is enough.
        QMutexLocker lock(&l.mutex);
        handler = l.logHandler;
    }
    // Without a handler of its own the layer's lines go where the program sends every platform
    // layer's lines (its debug log, set once at start-up).
    if (!handler && hasDiagnosticHandler())
        handler = [](const QString& line) { diagnostic(line); };
    if (!handler)
        return;
    // The log writer belongs to the main thread; device threads hand their lines over to it.
    QCoreApplication* app = QCoreApplication::instance();
    // Handler and text are captured by value, since the queued call runs after this function has
    // returned. On the main thread, or without an application object, the handler runs directly.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [handler, text] { handler(text); }, Qt::QueuedConnection);
        return;
    }
    handler(text);
}

void WaveDevices::installAlsaErrorHandler()
{
    // The initialiser of a function-local static runs once, even with several threads arriving
    // together; later calls do nothing.
    static bool installed = [] {
        snd_lib_error_set_handler(&alsaErrorHandler);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace platform
