// Joystick buttons from the kernel's input event devices (no events are consumed: the key state
// is asked for at each read).
#include "capture/engine/hardware/joystick.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString& folderSetting()
{
    // One setting shared by all Joystick objects; the reference returned lets setDeviceFolder
    // write to it.
    static QString folder = QStringLiteral("/dev/input");
    return folder;
}

constexpr int kBitsPerLong = int(sizeof(unsigned long) * 8);
// Rounds up so that a last partly used word is counted: with 64-bit longs, 65 bits give (65 + 63)
// / 64 = 2.
constexpr int kLongs(int bits) { return (bits + kBitsPerLong - 1) / kBitsPerLong; }

bool testBit(const unsigned long* bits, int n)
{
    return (bits[n / kBitsPerLong] >> (n % kBitsPerLong)) & 1ul;
}

// The joystick and gamepad button codes a device has, lowest first; empty for other devices.
std::vector<int> joystickButtons(int fd)
{
    unsigned long types[kLongs(EV_CNT)] = {};
    // The event types are asked for first: a device without EV_KEY has no keys to list.
    if (ioctl(fd, EVIOCGBIT(0, sizeof(types)), types) < 0 || !testBit(types, EV_KEY))
        return {};
    unsigned long keys[kLongs(KEY_CNT)] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys) < 0)
        return {};
    std::vector<int> buttons;
    // The rising order of the codes fixes the button numbers, since ReadButtons numbers buttons by
    // their place in this list.
    for (int code = BTN_JOYSTICK; code <= BTN_THUMBR; ++code)
        if (testBit(keys, code))
            buttons.push_back(code);
    return buttons;
}

// event0, event1, ... in number order.
QStringList eventDevices()
{
    QDir dir(folderSetting());
    // Device nodes are not regular files, so QDir::System is needed to list them.
    QStringList names = dir.entryList({QStringLiteral("event*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    // By name event10 would come before event2; comparing the number after the five letters of
    // "event" puts 2 first, which decides which joystick counts as the first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    QStringList paths;
    for (const QString& n : names)
        paths << dir.filePath(n);
    return paths;
}

int openDevice(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    return ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

Joystick::~Joystick()
{
    Close();
}

void Joystick::setDeviceFolder(const QString& folder)
{
    folderSetting() = folder.isEmpty() ? QStringLiteral("/dev/input") : folder;
}

QString Joystick::deviceFolder()
{
    return folderSetting();
}

// Opens each device only long enough to look at its buttons; one that cannot be opened is left out
// of the count.
int Joystick::DeviceCount()
{
    int count = 0;
    for (const QString& path : eventDevices()) {
        const int fd = openDevice(path);
        if (fd < 0)
            continue;
        if (!joystickButtons(fd).empty())
            ++count;
        ::close(fd);
    }
    return count;
}

bool Joystick::open()
{
    Close();
    for (const QString& path : eventDevices()) {
        const int fd = openDevice(path);
        if (fd < 0)
            continue;
        std::vector<int> buttons = joystickButtons(fd);
        if (buttons.empty()) {
            ::close(fd);
            continue;
        }
        // The descriptor now belongs to this object and stays open between reads until Close.
        m_fd = fd;
        m_path = path;
        m_buttons = std::move(buttons);
        return true;
    }
    return false;
}

void Joystick::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Back to -1 so that a second Close, or the destructor after it, does not close the descriptor
    // twice.
    m_fd = -1;
    m_path.clear();
    m_buttons.clear();
}

// On false the mask is left as the caller set it.
bool Joystick::ReadButtons(quint32& mask)
{
    if (m_fd < 0 && !open())
        return false;
    unsigned long state[kLongs(KEY_CNT)] = {};
    if (ioctl(m_fd, EVIOCGKEY(sizeof(state)), state) < 0) {
        Close();   // unplugged: look again at the next read
        return false;
    }
    mask = 0;
    // The bit is the place in m_buttons, not the key code: with BTN_A and BTN_B listed, B alone
    // pressed gives mask 2. The limit of 32 keeps the shift inside the mask.
    for (size_t i = 0; i < m_buttons.size() && i < 32; ++i)
        if (testBit(state, m_buttons[i]))
            mask |= 1u << i;
    return true;
}
