#pragma once
// Decade steppers of the slide text field: from a starting value they step through
// 1-2-5 (Autostep3T) or 1.0-1.1-...-1.9-2-...-9 (Autostep10T) per decade.

#include <cstdint>

class AutostepT {
public:
    int32_t sign = 1;
    int32_t exponent = 0;
    int32_t index = 0;

    virtual float factor(int32_t i) const = 0;
    virtual int32_t count() const = 0;
    virtual ~AutostepT() = default;

    // Prepares the stepper from the starting value v.
    void setup(double v);
    // The value k steps away from the prepared starting value (k may be negative).
    double value(int32_t k) const;
};

class Autostep3T : public AutostepT {
public:
    float factor(int32_t i) const override;
    int32_t count() const override { return 3; }
};

class Autostep10T : public AutostepT {
public:
    float factor(int32_t i) const override;
    int32_t count() const override { return 18; }
};
