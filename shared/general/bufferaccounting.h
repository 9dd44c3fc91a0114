// Counts the capture program's audio buffers (distribution buffers, the recorders' monitor buffers)
// as they are allocated and freed, for the debug log.
#pragma once

#include <QtGlobal>

namespace BufferAccounting {

// Account one buffer of that size; both write a detail line to the debug log. A sum that leaves
// 32 bits raises RaisedError 6 ("Overflow") and leaves the counters as they were.
void LogBufferAlloc(qint32 size);
void LogBufferFree(qint32 size);

qint32 NumBuffers();
qint32 TotalMem();

}  // namespace BufferAccounting
