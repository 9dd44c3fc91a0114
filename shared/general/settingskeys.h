// The settings store's keys and the product's names, in one place for every program: the capture
// program, its dialogs and wizard, the log processor, the client library and the directory manager.
#pragma once

#include <QString>

namespace SettingsKeys {

inline const QString kCompanyKey = QStringLiteral("SOFTWARE\\Brindle");
inline const QString kProductKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4");
inline const QString kCaptureKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");
inline const QString kInputQualityKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\InputQuality");
inline const QString kCalibrationKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Calibration");
inline const QString kSerialKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Serial");
inline const QString kBackupKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Backup");
inline const QString kEmailAlertSettingsKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\EmailAlertSettings");
inline const QString kSerialPortsKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\SerialPorts");
// The log processor's engine settings, and its window's place (two keys, as they have always been).
inline const QString kLogProcessorKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Log Processor");
inline const QString kLogProcessorWindowKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\LogProcessor");
inline const QString kDirectoryManagerKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Directory Manager");
inline const QString kAutoLogonKey = QStringLiteral("SOFTWARE\\Brindle\\Utils\\AutoLogon");

// The most logs the capture key's LogCount may name (the capture program, its wizard and the log
// processor read no further).
inline constexpr int kMaxLogCount = 999;

// Title of message boxes and the program's product name.
inline const QString kProgramTitle = QStringLiteral("Arvo Capture v4");
inline const QString kCompanyName = QStringLiteral("Brindle Ltd.");
// The executable's name.
inline const QString kProgramFile = QStringLiteral("harvestor");

// Message endpoints.
inline const QString kMessageWindowTitle = QStringLiteral("HarvestorMsgHandler");
inline const QString kLogProcessorTitle = QStringLiteral("Log Processor");

}  // namespace SettingsKeys
