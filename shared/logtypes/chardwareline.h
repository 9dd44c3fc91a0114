// How one logic line is described and logged in a log; reports each change to its callback.
#pragma once

#include <QString>
#include <QtGlobal>

class IAVSettingsCallback;

class CHardwareLine {
public:
    // Told of every change ("HardwareLine", property name, old, new); not owned, may be nullptr.
    IAVSettingsCallback* Callback = nullptr;

    QString Description() const { return m_description; }
    void setDescription(const QString& v);
    quint32 Colour() const { return m_colour; }
    void setColour(quint32 v);
    bool IsLogged() const { return m_isLogged; }
    void setIsLogged(bool v);
    qint16 SequenceNo() const { return m_sequenceNo; }
    void setSequenceNo(qint16 v);
    bool MomentaryHardware() const { return m_momentaryHardware; }
    void setMomentaryHardware(bool v);

private:
    QString m_description;
    quint32 m_colour = 0;
    bool m_isLogged = false;
    qint16 m_sequenceNo = 0;
    bool m_momentaryHardware = false;
};
