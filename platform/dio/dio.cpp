// The virtual digital I/O driver and the driver switch.
#include "platform/dio/dio.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace platform {

namespace {

// Keeps one process-wide table of simulated cards that is reached from two sides. Program code
// opens a card through the driver and moves whole ports by handle, while test code adds cards,
// sets single input channels and reads single outputs by device number. Both sides work on the
// same table entries under one mutex. A card has to be added before it can be opened, and its
// ports answer only while its open count is above zero. A separate slot holds an installed driver,
// which is used in place of the virtual one while it is set.
struct VirtualCard {
    DioFeatures features;
    std::array<qint16, 10> config{};
    std::array<quint8, 16> inputs{};
    std::array<quint8, 16> outputs{};
    int open = 0;
};

// Not recursive: a function that holds it must not call another one that locks it.
QMutex& cardsMutex()
{
    static QMutex m;
    return m;
}

std::map<qint32, VirtualCard>& cards()
{
    static std::map<qint32, VirtualCard> c;
    return c;
}

class VirtualDriver final : public DioDriver {
public:
    qint32 deviceOpen(qint32 deviceNumber, qintptr& handle) override
    {
        QMutexLocker lock(&cardsMutex());
        auto it = cards().find(deviceNumber);
        if (it == cards().end())
            return Dio::kNoDevice;
        ++it->second.open;
        // Device 0 gets handle 1, and find() takes the 1 off again. Each open of one card yields
        // the same handle, so after two opens it stays usable until the second close.
        handle = qintptr(deviceNumber) + 1;
        return 0;
    }
    qint32 deviceClose(qintptr handle) override
    {
        QMutexLocker lock(&cardsMutex());
        VirtualCard* card = find(handle);
        if (!card || card->open == 0)
            return Dio::kBadHandle;
        --card->open;
        return 0;
    }
    qint32 getFeatures(qintptr handle, DioFeatures& features) override
    {
        QMutexLocker lock(&cardsMutex());
        VirtualCard* card = find(handle);
        if (!card)
            return Dio::kBadHandle;
        features = card->features;
        return 0;
    }
    qint32 getConfig(qintptr handle, std::array<qint16, 10>& codes) override
    {
        QMutexLocker lock(&cardsMutex());
        VirtualCard* card = find(handle);
        if (!card)
            return Dio::kBadHandle;
        codes = card->config;
        return 0;
    }
    qint32 readPort(qintptr handle, int port, quint8& value) override
    {
        QMutexLocker lock(&cardsMutex());
        VirtualCard* card = find(handle);
        if (!card)
            return Dio::kBadHandle;
        // The bound is the size of the port array, not the channel counts in the card's features.
        if (port < 0 || port >= 16)
            return Dio::kBadPort;
        value = card->inputs[size_t(port)];
        return 0;
    }
    qint32 writePort(qintptr handle, int port, quint8 value) override
    {
        QMutexLocker lock(&cardsMutex());
        VirtualCard* card = find(handle);
        if (!card)
            return Dio::kBadHandle;
        if (port < 0 || port >= 16)
            return Dio::kBadPort;
        card->outputs[size_t(port)] = value;
        return 0;
    }
    QString errorText(qint32 code) const override
    {
        switch (code) {
        case 0:
            return QStringLiteral("No error");
        case Dio::kNoDevice:
            return QStringLiteral("The device was not found");
        case Dio::kBadPort:
            return QStringLiteral("The port is not on this board");
        case Dio::kBadHandle:
            return QStringLiteral("The device is not open");
        default:
            return QStringLiteral("Unknown error ") + QString::number(code);
        }
    }

private:
    // The caller must hold the cards mutex. A card with an open count of 0 is treated as not
    // found, which is what makes a handle go bad after the last close.
    static VirtualCard* find(qintptr handle)
    {
        auto it = cards().find(qint32(handle - 1));
        return it == cards().end() || it->second.open == 0 ? nullptr : &it->second;
    }
};

std::unique_ptr<DioDriver>& installed()
{
    static std::unique_ptr<DioDriver> d;
    return d;
}

}  // namespace

DioDriver& Dio::driver()
{
    static VirtualDriver virtualDriver;
    return installed() ? *installed() : virtualDriver;
}

// Takes ownership and destroys the driver installed before, so a reference obtained from driver()
// must not be kept across this call.
void Dio::setDriver(std::unique_ptr<DioDriver> driver)
{
    installed() = std::move(driver);
}

void VirtualDio::addCard(qint32 deviceNumber, const DioFeatures& features, const std::array<qint16, 10>& config)
{
    QMutexLocker lock(&cardsMutex());
    VirtualCard card;
    card.features = features;
    card.config = config;
    // Replaces a card already held under this number, including its open count, so earlier handles
    // fail until the device is opened again.
    cards()[deviceNumber] = card;
}

void VirtualDio::removeAll()
{
    QMutexLocker lock(&cardsMutex());
    cards().clear();
}

void VirtualDio::setInput(qint32 deviceNumber, int channel, bool level)
{
    QMutexLocker lock(&cardsMutex());
    auto it = cards().find(deviceNumber);
    if (it == cards().end() || channel < 0 || channel >= 128)
        return;
    // Channel 9 gives port 9 / 8 = 1 and bit 9 % 8 = 1, so the mask is 0x02.
    quint8& port = it->second.inputs[size_t(channel / 8)];
    const quint8 bit = quint8(1u << (channel % 8));
    port = level ? quint8(port | bit) : quint8(port & ~bit);
}

bool VirtualDio::output(qint32 deviceNumber, int channel)
{
    QMutexLocker lock(&cardsMutex());
    auto it = cards().find(deviceNumber);
    // An unknown device or channel gives the same answer as a low output.
    if (it == cards().end() || channel < 0 || channel >= 128)
        return false;
    return (it->second.outputs[size_t(channel / 8)] >> (channel % 8)) & 1u;
}

int VirtualDio::openCount(qint32 deviceNumber)
{
    QMutexLocker lock(&cardsMutex());
    auto it = cards().find(deviceNumber);
    return it == cards().end() ? 0 : it->second.open;
}

}  // namespace platform
