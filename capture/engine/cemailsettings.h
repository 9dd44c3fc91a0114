// The e-mail alert account, the administrators' list and the silence address list, kept in the
// registry.
#pragma once

#include <QString>
#include <QStringList>

class CEmailSettings {
public:
    CEmailSettings();
    ~CEmailSettings();

    QString password;   // never written to a debug line or a message
    bool Enabled = false;
    QString UserName;
    QString FromAddress;
    QString Server;

    QString RegKey() const { return m_regKey; }
    // Stores the key and loads the settings under it (the lists are appended to, not emptied).
    void setRegKey(const QString& key);

    // Positions are 1-based. An entry is "display:address:enabled"; a missing part reads as empty
    // (and an enabled flag without its part as enabled), and a setter adds the parts it needs.
    QString AdminAddress(int i) const;
    void setAdminAddress(int i, const QString& value);
    QString AdminDisplayName(int i) const;
    void setAdminDisplayName(int i, const QString& value);
    bool AdminEnabled(int i) const;
    void setAdminEnabled(int i, bool value);
    void ClearAdminAddressList();
    void AddAdminAddress(const QString& sDisplay, const QString& sAddress);
    void RemoveAdminAddress(int i);   // RaisedError 9 outside the list
    int AdminAddressCount() const { return int(m_admins.size()); }
    QString SilenceAddress(int i) const;
    void setSilenceAddress(int i, const QString& value);
    void AddSilenceAddress(const QString& sAddress);
    void RemoveSilenceAddress(int i);
    int SilenceAddressCount() const { return int(m_silence.size()); }
    void SaveSettings() const;
    // 1: a server and a valid sender; 3: also at least one administrator; else 0.
    qint32 CheckSettings() const;

private:
    QString adminPart(int i, int part) const;
    void setAdminPart(int i, int part, const QString& value);
    void checkPosition(int i, qsizetype size) const;

    QString m_regKey;
    QStringList m_admins;
    QStringList m_silence;
};
