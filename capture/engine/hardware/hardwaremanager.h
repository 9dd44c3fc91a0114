// The hardware manager's logic: sets up the three logic units from the line table (serial logic
// card ports, digital I/O devices, the joystick), polls them every 100 ms on the clock, carries
// output lines (steady, flashing, pulsed) to the hardware and reports input changes to the logs.
// Its window (windows/frmhardwaremanager) only shows this state and forwards the operator's clicks.
#pragma once

#include "capture/engine/hardware/joystick.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QStringList>
#include <QTime>

#include <array>
#include <memory>

class SerialLogicCard;

class HardwareManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 100;
    // Output port bytes kept per unit: a digital I/O board's ports go beyond the six of an 8255 pair.
    static constexpr int kPortsPerUnit = 32;

    explicit HardwareManager(QObject* parent = nullptr);
    ~HardwareManager() override;

    bool SilentErrors() const { return m_silentErrors; }
    void setSilentErrors(bool value) { m_silentErrors = value; }
    bool SettingsLoaded() const { return m_settingsLoaded; }
    void setSettingsLoaded(bool value) { m_settingsLoaded = value; }
    bool FlashPhase() const { return m_flashPhase; }
    // The byte last sent to output port (1 to kPortsPerUnit) of a unit; -1 forces the next write.
    qint16 LastPortBytes(int unit, int port) const;
    // The unit list ("1 : Serial Card", ...), index = unit - 1.
    QStringList UnitList() const { return m_unitList; }
    bool PollArmed() const { return m_hwTimer.isActive(); }
    // The serial logic card of a unit (1 to 3), nullptr when the unit never was one.
    SerialLogicCard* commSerialPort(int unit) const;

    // (Re)configures the three units, lists them and arms the poll when a unit is active; sets
    // SettingsLoaded at the end when bSetLoaded is True.
    void LoadSettings(bool bSetLoaded);
    // One poll of every unit (the 100 ms timer's work).
    void Poll();
    // Closes the serial ports and digital I/O devices; outputs keep their last state.
    void Unload();

    // The flash phase of p hundredths of a second (0 to 99): four flashes a second.
    static bool FlashPhaseOf(int p);
    // Hundredths within the second of a time of day, rounded halves to even.
    static int HundredthsOf(const QTime& time);
    static QString CardTypeName(qint32 cardType);

    // The operator's actions: a check box (1 to 48) of the unit at listIndex switched on or off;
    // the test pulse on unit 1, line 17.
    static qint32 CheckBoxLineId(int listIndex, int box);
    void SwitchCheckBox(int listIndex, int box, bool checked);
    void SendTestPulse();

signals:
    // LoadSettings has listed the units: the window fills its list and shows unit 1.
    void UnitsLoaded();
    // A poll or a serial card report has changed line states: the window updates when shown.
    void LinesPolled();

private:
    void pollUnit(int unit);
    void poll8255(int unit);
    void pollSerial(int unit);
    void pollAdvantech(int unit);
    void pollJoystick(int unit);
    void setUpAdvantech(int unit);
    void closeAdvantech(int unit);
    void setUpSerial(int unit);
    // The input rule: the level read for a line becomes its state (active-low inverted), a change
    // is reported to the logs.
    void applyInput(int unit, int line, bool bitSet);
    // The output rule: whether an output line is on now (ending a pulse that is over).
    bool outputOn(int unit, int line);
    bool outputBit(int unit, int line);

    bool m_silentErrors = false;
    bool m_settingsLoaded = false;
    bool m_flashPhase = false;
    std::array<std::array<qint16, kPortsPerUnit + 1>, 4> m_lastPortBytes{};
    std::array<std::unique_ptr<SerialLogicCard>, 4> m_serial;
    QStringList m_unitList;
    Joystick m_joystick;
    platform::ClockTimer m_hwTimer;
};
