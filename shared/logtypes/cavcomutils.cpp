// Process-wide last-error text, guarded for use from several threads.
#include "shared/logtypes/cavcomutils.h"

#include <QMutex>

namespace {

QMutex& lastErrorMutex()
{
    static QMutex m;
    return m;
}

QString& lastErrorText()
{
    static QString text;
    return text;
}

}  // namespace

QString CAVComUtils::AVControlsLastError()
{
    QMutexLocker lock(&lastErrorMutex());
    return lastErrorText();
}

void CAVComUtils::setAVControlsLastError(const QString& text)
{
    QMutexLocker lock(&lastErrorMutex());
    lastErrorText() = text;
}
