// Error numbers of the data structures: the interface error base plus 1 to 3, and 91.
#pragma once

#include <QString>
#include <QtGlobal>

enum enStackErrors : qint32 {
    seNothingToPop = qint32(0x80040001),
    seStackSizeInvalid = qint32(0x80040002),
    seStackFull = qint32(0x80040003),
};
enum enQueueErrors : qint32 {
    qeQueueEmpty = qint32(0x80040001),
    qeQueueSizeInvalid = qint32(0x80040002),
    qeQueueFull = qint32(0x80040003),
};
enum enLLInsertPos : qint32 { lipAfter = 0, lipBefore = 1 };
enum enLLWalkDirection : qint32 { lwdForward = 0, lwdBackward = 1 };

namespace Datastores {
inline constexpr qint32 kObjectNotSet = 91;
inline QString objectNotSetText() { return QStringLiteral("Object variable or With block variable not set"); }
// The text of an error raised with a number of its own and no description.
inline QString applicationErrorText() { return QStringLiteral("Application-defined or object-defined error"); }
}  // namespace Datastores
