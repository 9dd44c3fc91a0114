// Automatic desktop logon through the machine's display manager (GDM or LightDM).
#pragma once

#include <QString>

// The active display manager is named in "<root>/etc/X11/default-display-manager". GDM keeps
// automatic logon in "<root>/etc/gdm3/daemon.conf" ([daemon] AutomaticLoginEnable, AutomaticLogin),
// LightDM in "<root>/etc/lightdm/lightdm.conf" ([Seat:*] autologin-user). Edits change only the
// lines of those keys and write the file anew in one rename. No password is asked or stored: the
// display manager logs the user on without one.
class AutoLogonProvider {
public:

    enum class Manager { None, Gdm, LightDm };
    struct Status {
        bool available = false;   // false: reason says why
        bool enabled = false;
        QString user;
        QString reason;
        Manager manager = Manager::None;
    };

    explicit AutoLogonProvider(const QString& root = QStringLiteral("/"));

    Status Read() const;
    // Switches automatic logon on for `user` or off. False with `reason` when it cannot be set.
    bool Write(bool enabled, const QString& user, QString* reason) const;

    // The reminder at start-up: the provider can set automatic logon, it is off, and the operator
    // did not ask to be left alone (`NoReminder` 0).
    bool ShouldDisplay() const;
    static qint32 NoReminder();
    static void SetNoReminder(bool noReminder);

    // The status line of the options window.
    static QString StatusText(const Status& status);

    QString ConfigFile(Manager manager) const;

private:
    QString m_root;
};
