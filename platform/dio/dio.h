// Digital I/O cards: a driver interface after the card driver's calls, and a virtual card whose
// inputs a test or tool sets and whose outputs it reads.
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>

namespace platform {

struct DioFeatures {
    qint16 BoardId = 0;
    qint16 DigitalInputs = 0;    // digital input channels
    qint16 DigitalOutputs = 0;   // digital output channels
};

// Result codes are 0 for success, else a driver error code whose text errorText() gives.
class DioDriver {
public:
    virtual ~DioDriver() = default;
    virtual qint32 deviceOpen(qint32 deviceNumber, qintptr& handle) = 0;
    virtual qint32 deviceClose(qintptr handle) = 0;
    virtual qint32 getFeatures(qintptr handle, DioFeatures& features) = 0;
    // Port configuration codes of 8255-style boards: 0 input, 1 output, 2 none, 3/4 half each.
    virtual qint32 getConfig(qintptr handle, std::array<qint16, 10>& codes) = 0;
    // Bit n of port p is channel p x 8 + n.
    virtual qint32 readPort(qintptr handle, int port, quint8& value) = 0;
    virtual qint32 writePort(qintptr handle, int port, quint8 value) = 0;
    virtual QString errorText(qint32 code) const = 0;
};

namespace Dio {

// The driver the program uses: the virtual one unless a program installed another.
DioDriver& driver();
void setDriver(std::unique_ptr<DioDriver> driver);   // nullptr: back to the virtual driver

constexpr qint32 kNoDevice = 1;      // "device not found"
constexpr qint32 kBadPort = 2;       // port outside the board
constexpr qint32 kBadHandle = 3;     // handle not open

}  // namespace Dio

// Virtual cards of the virtual driver, by device number. Inputs are set by tests; outputs are
// what the program wrote.
namespace VirtualDio {

void addCard(qint32 deviceNumber, const DioFeatures& features, const std::array<qint16, 10>& config = {});
void removeAll();
void setInput(qint32 deviceNumber, int channel, bool level);
bool output(qint32 deviceNumber, int channel);
int openCount(qint32 deviceNumber);   // handles open now

}  // namespace VirtualDio

}  // namespace platform
