// The program's serial sources and their controls.
#include "capture/options/core/serialsourcelist.h"

#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"

// Builds the serial sources from the stored count and gives each one a bdSerial control, whose
// messages are sent on with the source's number. LoadAll may run again: it makes the sources anew
// but reuses controls by number, then drops those above the count.
SerialSourceList::SerialSourceList(const QString& pluginFolder, QObject* parent)
    : QObject(parent), m_pluginFolder(pluginFolder)
{
}

SerialSourceList::~SerialSourceList()
{
    // Sources go first: Load gave them raw pointers to controls that m_controls owns.
    m_sources.clear();
    m_controls.clear();
}

void SerialSourceList::LoadAll()
{
    m_sources.clear();
    const int count = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, QString::fromLatin1(CSerialSource::kSerialKey),
                                               QStringLiteral("SourceCount"), 0);
    for (int i = 1; i <= count; ++i) {
        WriteDebugLog(QStringLiteral("Loading Serial Source ") + QString::number(i), 5);
        auto source = std::make_shared<CSerialSource>();
        source->Load(CSerialSource::KeyFor(i), Control(i));
        m_sources.append(source);
    }
    // If the count falls from 5 to 3, controls 4 and 5 go. A negative count loads nothing and
    // removes every control numbered above 0.
    UnloadAbove(qMax(0, count));
}

bdSerial* SerialSourceList::Control(int number)
{
    auto& slot = m_controls[number];
    if (!slot) {
        slot = m_pluginFolder.isEmpty() ? std::make_unique<bdSerial>() : std::make_unique<bdSerial>(nullptr, m_pluginFolder);
        slot->ReadProperties({});
        // Connected once, when the control is made, so reloading does not deliver messages twice.
        connect(slot.get(), &bdSerial::NewMessage, this,
                [this, number](const QDateTime& t, const QString& service, qint32 level, MessageGuid&, const QString& text) {
                    emit NewMessage(qint16(number), t, service, level, text);
                });
    }
    return slot.get();
}

void SerialSourceList::UnloadAbove(int count)
{
    while (!m_controls.empty() && m_controls.rbegin()->first > count)
        m_controls.erase(std::prev(m_controls.end()));
}
