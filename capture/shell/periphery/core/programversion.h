// The capture program's version information: what its About box, splash and support packages show.
#pragma once

#include <QString>

namespace ProgramVersion {

constexpr int Major = 4;
constexpr int Minor = 0;
constexpr int Revision = 34;

inline QString ProductName() { return QStringLiteral("Arvo Capture"); }
inline QString CompanyName() { return QStringLiteral("Brindle"); }
inline QString LegalCopyright() { return QStringLiteral("Copyright \u00a9 Brindle. All rights reserved."); }
inline QString FileDescription() { return QStringLiteral("Arvo Capture: records and logs broadcast audio"); }
// "Version 4.0.34"
inline QString VersionText()
{
    return QStringLiteral("Version %1.%2.%3").arg(Major).arg(Minor).arg(Revision);
}
// "Arvo Capture v4.0.34 Support File"
inline QString SupportFileTitle()
{
    return ProductName() + QStringLiteral(" v%1.%2.%3 Support File").arg(Major).arg(Minor).arg(Revision);
}

// The maker's addresses.
inline QString SupportEmail() { return QStringLiteral("support@brindle.example"); }
inline QString SupportWeb() { return QStringLiteral("www.brindle.example/support"); }

}  // namespace ProgramVersion
