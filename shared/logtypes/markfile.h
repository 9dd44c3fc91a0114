// Whole-file operations on an hour's mark file (.smk / .umk), built on CMark's record access.
#pragma once

#include <QList>
#include <QString>

#include "shared/logtypes/cmark.h"

class MarkFile {
public:
    // Writes mark as the record after the last whole record (a torn trailing part is
    // overwritten), creating the file when missing, and flushes it to disk.
    // The record number (from 1), or -1 when the file cannot be opened or written.
    static qint32 append(const QString& path, const CMark& mark);
    // Rewrites record recordNum of an existing file: 0, or -1 when the file is missing, does not
    // hold that record or cannot be written.
    static qint32 rewrite(const QString& path, qint32 recordNum, const CMark& mark);

    struct ReadResult {
        QList<CMark> marks;   // every whole record, in file order
        bool complete = true; // false: the file could not be read or ends in a part of a record
        QString error;        // what went wrong, for the log
    };
    // Reads every whole record of a mark file. A missing file gives no marks and complete.
    static ReadResult readAll(const QString& path);
};
