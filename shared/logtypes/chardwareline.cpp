// Logic line settings with change notification.
#include "shared/logtypes/chardwareline.h"

#include <QVariant>

#include "shared/logtypes/iavsettingscallback.h"

namespace {

// Assigns a logic line's property and then reports the change, the setters differing only in the
// field and name they pass. The field already holds the new value when the callback runs, so a
// callback that reads the line back sees the new state.
template <typename T>
void store(T& field, const T& value, IAVSettingsCallback* callback, const char* name)
{
    const T old = field;
    field = value;
    // Setting an equal value sends no notice.
    if (callback && !(old == value))
        callback->SettingsChange(QStringLiteral("HardwareLine"), QLatin1String(name), QVariant::fromValue(old),
                                 QVariant::fromValue(value));
}

}  // namespace

void CHardwareLine::setDescription(const QString& v) { store(m_description, v, Callback, "Description"); }
void CHardwareLine::setColour(quint32 v) { store(m_colour, v, Callback, "Colour"); }
void CHardwareLine::setIsLogged(bool v) { store(m_isLogged, v, Callback, "IsLogged"); }
void CHardwareLine::setSequenceNo(qint16 v) { store(m_sequenceNo, v, Callback, "SequenceNo"); }
void CHardwareLine::setMomentaryHardware(bool v) { store(m_momentaryHardware, v, Callback, "MomentaryHardware"); }
