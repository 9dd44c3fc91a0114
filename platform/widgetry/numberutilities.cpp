// Number helpers.
#include "platform/widgetry/numberutilities.h"

#include <cmath>

// A value or divisor that is not finite also gives value back; -7 by 3 gives -7 + 9 = 2.
double NumberUtilities::Remainder(double value, double divisor)
{
    if (divisor == 0 || !std::isfinite(value) || !std::isfinite(divisor))
        return value;
    return value - divisor * std::floor(value / divisor);
}
