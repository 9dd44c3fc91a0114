// Number helpers of the common library.
#pragma once

class NumberUtilities {
public:
    // value - divisor * Int(value / divisor) with Int rounding towards minus infinity (never negative
    // for a positive divisor); value itself when divisor is 0.
    static double Remainder(double value, double divisor);
};
