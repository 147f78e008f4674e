#pragma once
// Numbers read and written by the model's text files use "." as the decimal point whatever the
// locale: this switches the calling thread (only) to the C numeric conventions for a scope.

#include <clocale>
#include <locale.h>

class NsCNumericScope {
public:
    NsCNumericScope() : c_(newlocale(LC_NUMERIC_MASK, "C", locale_t(0)))
    {
        if (c_)
            previous_ = uselocale(c_);
    }
    ~NsCNumericScope()
    {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    NsCNumericScope(const NsCNumericScope&) = delete;
    NsCNumericScope& operator=(const NsCNumericScope&) = delete;

private:
    locale_t c_;
    locale_t previous_ = locale_t(0);
};
