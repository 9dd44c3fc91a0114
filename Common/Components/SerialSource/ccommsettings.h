// The settings object the serial source control hands out: each property reads and writes the
// embedded routing control's property of the same name.
#pragma once

#include "Common/Components/SerialTcp/wirelink.h"

#include <QPointer>
#include <QString>

class CCommSettings {
public:
    // Binds the object to a routing control, or to none (nullptr).
    void Bind(Wirelink* link) { m_link = link; }

    // While bound to nothing every member raises error 91.
    bool AutoOpenCommPort() const;
    void setAutoOpenCommPort(bool v);
    bool AutoOpenTCPPort() const;
    void setAutoOpenTCPPort(bool v);
    QString CommPortAddress() const;
    void setCommPortAddress(const QString& v);
    bool DTREnable() const;
    void setDTREnable(bool v);
    bool EOFEnable() const;
    void setEOFEnable(bool v);
    qint16 HandShaking() const;
    void setHandShaking(qint16 v);
    qint32 RThreshold() const;
    void setRThreshold(qint32 v);   // outside -32768..32767: overflow error 6, nothing written
    bool RTSEnable() const;
    void setRTSEnable(bool v);
    qint16 SThreshold() const;
    void setSThreshold(qint16 v);
    qint32 TCPPort() const;
    void setTCPPort(qint32 v);
    bool SendAppToComm() const;
    void setSendAppToComm(bool v);
    bool SendAppToTCP() const;
    void setSendAppToTCP(bool v);
    bool SendTCPToComm() const;
    void setSendTCPToComm(bool v);
    bool SendTCPToApp() const;
    void setSendTCPToApp(bool v);
    bool SendCommToApp() const;
    void setSendCommToApp(bool v);
    bool SendCommToTCP() const;
    void setSendCommToTCP(bool v);

private:
    Wirelink* link(const char* member) const;
    QPointer<Wirelink> m_link;
};
