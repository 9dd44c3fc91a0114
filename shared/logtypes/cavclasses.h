// Process-wide helpers of the shared type library: mark counts and log directory entries.
#pragma once

#include <QString>
#include <memory>

#include "shared/logtypes/logtypesenums.h"

class CArvoDirEntry;

class CAVClasses {
public:
    // Whole 128-byte records in a mark file; 0 when the file is missing or MarkType is not 0-2.
    static qint32 GetMarkCount(const QString& Filename, qint32 MarkType);
    // A log entry for the log folder Path; its GUID comes from the folder's settings file and is
    // made and written there when missing.
    static std::shared_ptr<CArvoDirEntry> MakeArvoDirEntry(const QString& Name, const QString& Path);
};
