// The first joystick of the machine through the Linux input event devices: whether one is there,
// and the levels of its first four buttons.
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class Joystick {
public:
    Joystick() = default;
    ~Joystick();
    Joystick(const Joystick&) = delete;
    Joystick& operator=(const Joystick&) = delete;

    // The folder searched for "event<n>" devices: /dev/input unless set (tests, unusual systems).
    static void setDeviceFolder(const QString& folder);
    static QString deviceFolder();

    // The number of input devices that have joystick or gamepad buttons.
    static int DeviceCount();

    // Reads the buttons of the first joystick, opening it when needed: bit n of mask is button
    // n + 1 (1 = pressed). False when there is no joystick or it cannot be read.
    bool ReadButtons(quint32& mask);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    QString DevicePath() const { return m_path; }

private:
    bool open();
    int m_fd = -1;
    QString m_path;
    std::vector<int> m_buttons;   // button codes in the order they are numbered
};
