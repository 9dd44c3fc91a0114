// A receiver of progress reports (a bar from Min to Max).
#pragma once

#include <QtGlobal>

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual qint32 Max() const = 0;
    virtual void setMax(qint32 value) = 0;
    virtual qint32 Min() const = 0;
    virtual void setMin(qint32 value) = 0;
    virtual qint32 Value() const = 0;
    virtual void setValue(qint32 value) = 0;
};
