// The settings keys and names the capture program's shell shares between its parts.
#pragma once

#include <QString>

namespace CaptureKeys {

inline const QString kProductKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4");
inline const QString kCaptureKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");
inline const QString kInputQualityKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\InputQuality");
inline const QString kCalibrationKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Calibration");
inline const QString kSerialKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Serial");

// Title of message boxes and the program's product name.
inline const QString kProgramTitle = QStringLiteral("Arvo Capture v4");
inline const QString kCompanyName = QStringLiteral("Brindle Ltd.");
// The executable's name.
inline const QString kProgramFile = QStringLiteral("harvestor");

// Message endpoints.
inline const QString kMessageWindowTitle = QStringLiteral("HarvestorMsgHandler");
inline const QString kLogProcessorTitle = QStringLiteral("Log Processor");

}  // namespace CaptureKeys
