// The communication settings object.
#include "Common/Components/SerialSource/ccommsettings.h"

#include "platform/errors/raisederror.h"

// Forwards every property to the bound routing control and stores no values itself. Each getter
// and setter goes through link(), which returns the control or raises error 91 with the member's
// name in the error source. A change therefore takes effect on the control at once, and after
// Bind(nullptr) every property raises the error.
Wirelink* CCommSettings::link(const char* member) const
{
    // The pointer is a QPointer, which turns null by itself when the control is destroyed, so this
    // test also covers a control that was deleted while bound.
    if (!m_link)
        throw RaisedError(91, QStringLiteral("CCommSettings.%1").arg(QLatin1String(member)),
                          QStringLiteral("Object variable or With block variable not set"));
    return m_link;
}

qint32 CCommSettings::RThreshold() const { return link("RThreshold")->RThreshold(); }

void CCommSettings::setRThreshold(qint32 v)
{
    // Fetched before the range check, so an unbound object raises error 91 even when the value is
    // out of range too.
    Wirelink* w = link("RThreshold");
    // The control takes 16 bits. Without this check 40000 would be cut down to -25536 and written
    // without notice.
    if (v < -32768 || v > 32767)
        throw RaisedError(6, QStringLiteral("CCommSettings.RThreshold"), QStringLiteral("Overflow"));
    w->setRThreshold(qint16(v));
}

bool CCommSettings::AutoOpenCommPort() const { return link("AutoOpenCommPort")->AutoOpenCommPort(); }
void CCommSettings::setAutoOpenCommPort(bool v) { link("AutoOpenCommPort")->setAutoOpenCommPort(v); }

bool CCommSettings::AutoOpenTCPPort() const { return link("AutoOpenTCPPort")->AutoOpenTCPPort(); }
void CCommSettings::setAutoOpenTCPPort(bool v) { link("AutoOpenTCPPort")->setAutoOpenTCPPort(v); }

QString CCommSettings::CommPortAddress() const { return link("CommPortAddress")->CommPortAddress(); }
void CCommSettings::setCommPortAddress(const QString& v) { link("CommPortAddress")->setCommPortAddress(v); }

bool CCommSettings::DTREnable() const { return link("DTREnable")->DTREnable(); }
void CCommSettings::setDTREnable(bool v) { link("DTREnable")->setDTREnable(v); }

bool CCommSettings::EOFEnable() const { return link("EOFEnable")->EOFEnable(); }
void CCommSettings::setEOFEnable(bool v) { link("EOFEnable")->setEOFEnable(v); }

qint16 CCommSettings::HandShaking() const { return link("HandShaking")->Handshaking(); }
// The control spells this property with a small s; only the name given in an error keeps the
// spelling used here.
void CCommSettings::setHandShaking(qint16 v) { link("HandShaking")->setHandshaking(v); }

bool CCommSettings::RTSEnable() const { return link("RTSEnable")->RTSEnable(); }
void CCommSettings::setRTSEnable(bool v) { link("RTSEnable")->setRTSEnable(v); }

qint16 CCommSettings::SThreshold() const { return link("SThreshold")->SThreshold(); }
// Takes 16 bits already, so it needs no range check like the one in setRThreshold.
void CCommSettings::setSThreshold(qint16 v) { link("SThreshold")->setSThreshold(v); }

qint32 CCommSettings::TCPPort() const { return link("TCPPort")->TCPPort(); }
// Passed on in full 32 bits; no range is checked here.
void CCommSettings::setTCPPort(qint32 v) { link("TCPPort")->setTCPPort(v); }

bool CCommSettings::SendAppToComm() const { return link("SendAppToComm")->SendAppToComm(); }
void CCommSettings::setSendAppToComm(bool v) { link("SendAppToComm")->setSendAppToComm(v); }

bool CCommSettings::SendAppToTCP() const { return link("SendAppToTCP")->SendAppToTCP(); }
void CCommSettings::setSendAppToTCP(bool v) { link("SendAppToTCP")->setSendAppToTCP(v); }

bool CCommSettings::SendTCPToComm() const { return link("SendTCPToComm")->SendTCPToComm(); }
void CCommSettings::setSendTCPToComm(bool v) { link("SendTCPToComm")->setSendTCPToComm(v); }

bool CCommSettings::SendTCPToApp() const { return link("SendTCPToApp")->SendTCPToApp(); }
// bdSerial switches this and SendCommToApp on when it is built, since it gets its text from the
// control's signal to the application.
void CCommSettings::setSendTCPToApp(bool v) { link("SendTCPToApp")->setSendTCPToApp(v); }

bool CCommSettings::SendCommToApp() const { return link("SendCommToApp")->SendCommToApp(); }
void CCommSettings::setSendCommToApp(bool v) { link("SendCommToApp")->setSendCommToApp(v); }

bool CCommSettings::SendCommToTCP() const { return link("SendCommToTCP")->SendCommToTCP(); }
void CCommSettings::setSendCommToTCP(bool v) { link("SendCommToTCP")->setSendCommToTCP(v); }
