#pragma once
// formulaT: a one-line arithmetic formula over one-letter variables, compiled once into postfix
// code and then evaluated as often as needed (per pixel, per sample) with fresh variable values.
// Used by colour tables defined by formula, the image filter, image arithmetic and the stimulus
// waveforms.
//
// Compiling: set `cursor` to the text, fill `vars` with the variable letters (lower case, at most
// 20, the bytes after the last one zero), set `count` to 0, call parse(). The text knows + - * /
// % (remainder) ^ (power), > < >= <= ==, c ? a : b, parentheses, numbers without exponents (a
// sign only directly before a number), a number written before a name multiplies it (2x, 2pi),
// pi, rand(), fmod(a, b), sin cos tan log (base 10) ln exp sqr sqrt (both the square root), and
// x(i), element i of the container bound to variable x. Upper and lower case are the same.
//
// Status codes: 259 the formula needs more than 100 steps, nests parentheses deeper than 100
// levels, or (evaluating) the stack would exceed 100 values; 264 syntax error (also a name of
// more than 255 letters); 265 division by exactly zero; 267 logarithm of a value not above 0.
// Square roots of negative numbers, remainders by zero and other domain faults give NaN.

#include <cstdint>

template <class T> class arrayT;

struct formulaT {
    static constexpr int kMaxSteps = 100;
    static constexpr int kMaxVars = 20;

    // Opcodes: 0 push the constant; 1 + k push variable k; 21 + k replace the top value i by
    // element i of variable k's container; then the operators.
    enum : uint32_t {
        kPush = 0,
        kVar = 1,
        kIndexed = 21,
        kAdd = 41, kSub, kMul, kDiv, kPow,
        kGreater, kLess, kGreaterEq, kLessEq, kEqual,
        kChoose,
        kSin, kCos, kTan, kSqrt, kLog10, kLn, kExp,
        kFmod,
    };

    struct step {
        uint32_t op = 0;
        double constant = 0.0;  // opcode 0 only
    };

    // The text read; parse() leaves it on the first character it did not consume (past trailing
    // blanks on success).
    const char* cursor = nullptr;
    // The variable letters, lower case, NUL-terminated; letter k is variable k.
    char vars[kMaxVars + 1] = {};
    step code[kMaxSteps];
    int32_t count = 0;

    // Compiles the text at the cursor and appends its code. 0, 259 or 264; after a failure the
    // code is partial and must not be evaluated. Stops without complaint at the first character
    // that cannot continue the formula (callers wanting the whole text look at the cursor).
    int parse();

    // Runs the code once. `values` holds one double per variable letter (needed when the formula
    // names a variable); `containers` is null or one pointer (null or an array of doubles) per
    // letter, read by the indexed form; a missing container or element reads as 0. On success
    // the result goes to *result and 0 is returned; else 259, 265 or 267 and *result is left as
    // it was. Reads the record only, so one formula may be evaluated on several threads at once.
    int evalArray(double* result, const double* values, const arrayT<double>* const* containers) const;

    // The stack depth evalColumns needs for this code, or -1 for code it does not run (code
    // parse() does not make, or deeper than kMaxColumnDepth).
    static constexpr int kMaxColumnDepth = 16;
    int columnDepth() const;

    // Runs the code on `sets` sets of variable values at once, step by step over all the sets,
    // with the same operations per set as evalArray: variable k of set j is columns[k][j] where
    // columns[k] is not null, else values[k]. `scratch` holds columnDepth() x sets doubles.
    // 0 with every result in results[0 .. sets - 1]; nonzero when a set fails (which one and
    // why evalArray tells, set by set), the results then undefined.
    int evalColumns(double* results, int64_t sets, const double* values, const double* const* columns,
                    const arrayT<double>* const* containers, double* scratch) const;
};

// Sets the cursor to `text` and the count to 0, compiles and evaluates; the status of whichever
// step failed, else 0. The caller has filled the variable letters.
int evalFormulaText(formulaT* f, const char* text, double* result, const double* values,
                    const arrayT<double>* const* containers);
