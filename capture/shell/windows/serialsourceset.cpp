// The capture program's serial text sources and their controls.
#include "capture/shell/windows/serialsourceset.h"

#include "Common/Components/SerialSource/bdserial.h"
#include "capture/engine/clogrecorder.h"
#include "capture/options/core/cserialsource.h"
#include "platform/errors/raisederror.h"
#include "shared/general/bdgeneral.h"

#include <algorithm>

// Keeps the numbered serial sources and the controls they are loaded with in two containers that
// count differently: source n is m_sources[n - 1], its control m_controls[n]. Load builds the
// sources and takes their controls from Control, which creates one on first request and relays its
// messages through NewMessage with the source number added. Load also hands CLogRecorder a
// callback into this object, which Unload takes back before it empties both containers.
SerialSourceSet::SerialSourceSet(QObject* parent) : QObject(parent) {}

SerialSourceSet::~SerialSourceSet() = default;

void SerialSourceSet::Load(int n, const std::function<void(const QString&)>& reportError)
{
    WriteDebugLog(QStringLiteral("Loading Serial Sources"), dlProcedure);
    m_sources.clear();
    for (int i = 1; i <= n; ++i) {
        WriteDebugLog(QStringLiteral("Loading Serial Source %1").arg(i), dlProcedure);
        bdSerial* control = Control(i);
        auto source = std::make_shared<CSerialSource>();
        try {
            source->Load(CSerialSource::KeyFor(i), control);
        } catch (const RaisedError& e) {
            reportError(QStringLiteral("Serial source %1 could not be set up: %2").arg(i).arg(e.Description));
        }
        // A source whose Load threw is appended too; otherwise the later sources would slip down
        // one index and no longer match their numbers.
        m_sources.append(source);
    }
    // A log's defaults name its serial sources after the program's.
    CLogRecorder::setSerialSourceNames([this] { return Names(); });
}

void SerialSourceSet::Unload()
{
    CLogRecorder::setSerialSourceNames({});
    m_sources.clear();
    m_controls.clear();
}

QStringList SerialSourceSet::Names() const
{
    QStringList names;
    for (const auto& source : m_sources)
        names << (source ? source->Name() : QString());
    return names;
}

bdSerial* SerialSourceSet::Control(int number)
{
    if (number < 1)
        return nullptr;
    // Asking for number 3 first makes four slots, 0 to 3; slots 1 and 2 stay null until requested.
    if (m_controls.size() <= size_t(number))
        m_controls.resize(size_t(number) + 1);
    if (!m_controls[size_t(number)]) {
        m_controls[size_t(number)] = std::make_unique<bdSerial>();
        bdSerial* control = m_controls[size_t(number)].get();
        connect(control, &bdSerial::NewMessage, this,
                [this, number](const QDateTime& when, const QString& service, qint32 level, MessageGuid& group,
                               const QString& msg) { emit NewMessage(qint16(number), when, service, level, group, msg); });
    }
    return m_controls[size_t(number)].get();
}

void SerialSourceSet::UnloadControlsAbove(int count)
{
    // Slot 0 counts as well: a count of 2 keeps slots 0 to 2, and a negative count is treated as
    // 0.
    const size_t keep = size_t(std::max(count, 0)) + 1;
    for (size_t i = m_controls.size(); i-- > keep;)
        m_controls[i].reset();
    if (m_controls.size() > keep)
        m_controls.resize(keep);
}
