// Operating-system information of the common library.
#pragma once

#include <QString>
#include <QtGlobal>

struct OSVersionRecord {
    qint32 MajorVersion = 0;
    qint32 MinorVersion = 0;
    qint32 BuildNumber = 0;
    qint32 PlatformId = 0;      // 2: the NT family (this system has process memory counters)
    QString CSDVersion;         // service pack text; here the kernel release
};

class SystemInformation {
public:
    static OSVersionRecord VersionInfo();
    static OSVersionRecord OSVersion();
    static QString ComputerName();
};
