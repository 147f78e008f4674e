#include "image/core/formulaT.h"

#include "core/arrayT.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kOk = 0;
constexpr int kTooLong = 259;
constexpr int kSyntax = 264;
constexpr int kDivZero = 265;
constexpr int kLogDomain = 267;

// Archived colour-table formulas come from files and preferences of any origin: a text of
// nothing but opening parentheses must fail instead of exhausting the stack. No formula that
// fits in 100 steps needs more levels than this.
constexpr int kMaxDepth = 100;
constexpr int kMaxNameLength = 255;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

class Compiler {
public:
    explicit Compiler(formulaT* f) : f_(f) {}

    int formula()
    {
        if (++depth_ > kMaxDepth)
            return kTooLong;
        int st = comparison();
        while (st == kOk && peek() == '?') {
            advance();
            st = comparison();
            if (st != kOk)
                break;
            if (peek() != ':') {
                st = kSyntax;
                break;
            }
            advance();
            st = comparison();
            if (st == kOk)
                st = emitStep(formulaT::kChoose);
        }
        --depth_;
        return st;
    }

private:
    formulaT* f_;
    int depth_ = 0;

    char peek() const { return *f_->cursor; }
    void skipBlanks()
    {
        while (isBlank(*f_->cursor))
            ++f_->cursor;
    }
    // Consumes the current character and the blanks after it.
    void advance()
    {
        ++f_->cursor;
        skipBlanks();
    }

    int emitStep(uint32_t op, double constant = 0.0)
    {
        if (f_->count >= formulaT::kMaxSteps)
            return kTooLong;
        f_->code[f_->count].op = op;
        f_->code[f_->count].constant = constant;
        ++f_->count;
        return kOk;
    }

    int comparison()
    {
        int st = sum();
        while (st == kOk) {
            const char c = peek();
            uint32_t op;
            if (c == '>' || c == '<') {
                advance();
                if (peek() == '=') {
                    advance();
                    op = c == '>' ? formulaT::kGreaterEq : formulaT::kLessEq;
                } else if (peek() == '>' || peek() == '<') {
                    return kSyntax;  // "<>" and the like do not exist
                } else {
                    op = c == '>' ? formulaT::kGreater : formulaT::kLess;
                }
            } else if (c == '=') {
                advance();
                if (peek() != '=')
                    return kSyntax;
                advance();
                op = formulaT::kEqual;
            } else {
                break;
            }
            st = sum();
            if (st == kOk)
                st = emitStep(op);
        }
        return st;
    }

    // One left-associative level: operands from `next`, joined by the operators `opOf` knows
    // (it answers 0 for a character that is none of them).
    int leftAssociative(int (Compiler::*next)(), uint32_t (*opOf)(char))
    {
        int st = (this->*next)();
        uint32_t op;
        while (st == kOk && (op = opOf(peek())) != 0) {
            advance();
            st = (this->*next)();
            if (st == kOk)
                st = emitStep(op);
        }
        return st;
    }

    int sum()
    {
        return leftAssociative(&Compiler::term, [](char c) -> uint32_t {
            switch (c) {
            case '+': return formulaT::kAdd;
            case '-': return formulaT::kSub;
            default: return 0;
            }
        });
    }

    int term()
    {
        return leftAssociative(&Compiler::power, [](char c) -> uint32_t {
            switch (c) {
            case '*': return formulaT::kMul;
            case '/': return formulaT::kDiv;
            case '%': return formulaT::kFmod;
            default: return 0;
            }
        });
    }

    int power()
    {
        return leftAssociative(&Compiler::factor, [](char c) -> uint32_t {
            if (c == '^')
                return formulaT::kPow;
            return 0;
        });
    }

    int factor()
    {
        const char c = peek();
        if (isLetter(c))
            return nameForm();
        if (take('(')) {
            const int st = formula();
            if (st != kOk)
                return st;
            return take(')') ? kOk : kSyntax;
        }
        int st = number();
        if (st != kOk)
            return st;
        if (isLetter(peek())) {  // implicit product: 2x, 2pi, -1sin(x)
            st = nameForm();
            if (st == kOk)
                st = emitStep(formulaT::kMul);
        }
        return st;
    }

    int number()
    {
        const char* p = f_->cursor;
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
            while (isBlank(*p))
                ++p;
        }
        if (!isDigit(*p) && *p != '.') {
            f_->cursor = p;
            return kSyntax;
        }
        double value = 0.0;
        while (isDigit(*p)) {
            value = value * 10.0 + double(*p - '0');
            ++p;
            while (isBlank(*p))
                ++p;
        }
        if (*p == '.') {
            ++p;
            while (isBlank(*p))
                ++p;
            int k = 0;
            while (isDigit(*p)) {
                ++k;
                value += double(*p - '0') * std::pow(10.0, -k);
                ++p;
                while (isBlank(*p))
                    ++p;
            }
        }
        f_->cursor = p;
        skipBlanks();
        return emitStep(formulaT::kPush, negative ? -value : value);
    }

    // Consumes `c` (and the blanks after it) when it is the current character.
    bool take(char c)
    {
        if (peek() != c)
            return false;
        advance();
        return true;
    }

    // "(" then n formulas separated by "," then ")", and then `op` (none for n = 0).
    int call(uint32_t op, int n = 1)
    {
        if (!take('('))
            return kSyntax;
        for (int k = 0; k < n; ++k) {
            if (k > 0 && !take(','))
                return kSyntax;
            const int st = formula();
            if (st != kOk)
                return st;
        }
        if (!take(')'))
            return kSyntax;
        return n > 0 ? emitStep(op) : kOk;
    }

    int nameForm()
    {
        char name[kMaxNameLength + 1];
        int n = 0;
        while (isLetter(peek())) {
            if (n == kMaxNameLength)
                return kSyntax;
            name[n++] = lower(peek());
            advance();
        }
        name[n] = 0;

        if (n == 1) {
            const char* hit = std::strchr(f_->vars, name[0]);
            if (!hit)
                return kSyntax;
            const uint32_t k = uint32_t(hit - f_->vars);
            if (k >= uint32_t(formulaT::kMaxVars))
                return kSyntax;
            if (peek() == '(')
                return call(formulaT::kIndexed + k);
            return emitStep(formulaT::kVar + k);
        }
        if (std::strcmp(name, "pi") == 0)
            return emitStep(formulaT::kPush, 3.141592653589793);
        if (std::strcmp(name, "rand") == 0) {
            const int st = call(0, 0);
            // One value per compile, so every evaluation of one compiled formula agrees.
            return st != kOk ? st : emitStep(formulaT::kPush, double(std::rand()) / 2147483647.0);
        }
        if (std::strcmp(name, "fmod") == 0)
            return call(formulaT::kFmod, 2);
        static const struct {
            const char* name;
            uint32_t op;
        } functions[] = {
            {"sin", formulaT::kSin}, {"cos", formulaT::kCos},    {"tan", formulaT::kTan},
            {"log", formulaT::kLog10}, {"ln", formulaT::kLn},    {"exp", formulaT::kExp},
            {"sqr", formulaT::kSqrt}, {"sqrt", formulaT::kSqrt},
        };
        for (const auto& fn : functions)
            if (std::strcmp(name, fn.name) == 0)
                return call(fn.op);
        return kSyntax;
    }
};

} // namespace

int formulaT::parse()
{
    if (!cursor)
        return kSyntax;
    while (isBlank(*cursor))
        ++cursor;
    Compiler c(this);
    return c.formula();
}

int formulaT::evalArray(double* result, const double* values, const arrayT<double>* const* containers) const
{
    double stack[kMaxSteps];
    int sp = 0;  // number of values on the stack
    const int n = count < 0 ? 0 : (count > kMaxSteps ? kMaxSteps : count);
    for (int i = 0; i < n; ++i) {
        const uint32_t op = code[i].op;
        if (op <= kIndexed - 1) {  // pushes
            if (sp >= kMaxSteps)
                return kTooLong;
            stack[sp++] = op == kPush ? code[i].constant : (values ? values[op - kVar] : 0.0);
            continue;
        }
        if (sp < 1)
            return 256;  // not code that parse() makes
        double& top = stack[sp - 1];
        if (op < kAdd) {
            const arrayT<double>* a = containers ? containers[op - kIndexed] : nullptr;
            const double index = top;
            const int64_t k = saturatingTrunc<int64_t>(index);
            top = 0.0;
            if (a && !std::isnan(index) && k >= 0 && k < a->count()) {
                const double* e = a->elementAt(k);
                top = e ? *e : 0.0;
            }
            continue;
        }
        switch (op) {
        case kSin: top = std::sin(top); continue;
        case kCos: top = std::cos(top); continue;
        case kTan: top = std::tan(top); continue;
        case kSqrt: top = std::sqrt(top); continue;
        case kExp: top = std::exp(top); continue;
        case kLog10:
        case kLn:
            if (top <= 0.0)
                return kLogDomain;
            top = op == kLog10 ? std::log10(top) : std::log(top);
            continue;
        default:
            break;
        }
        if (op == kChoose) {
            if (sp < 3)
                return 256;
            const double cond = stack[sp - 3];
            stack[sp - 3] = cond != 0.0 ? stack[sp - 2] : stack[sp - 1];
            sp -= 2;
            continue;
        }
        if (sp < 2)
            return 256;
        const double a = stack[sp - 2];
        const double b = stack[sp - 1];
        double r;
        switch (op) {
        case kAdd: r = a + b; break;
        case kSub: r = a - b; break;
        case kMul: r = a * b; break;
        case kDiv:
            if (b == 0.0)
                return kDivZero;
            r = a / b;
            break;
        case kPow: r = std::pow(a, b); break;
        case kGreater: r = a > b ? 1.0 : 0.0; break;
        case kLess: r = a < b ? 1.0 : 0.0; break;
        case kGreaterEq: r = a >= b ? 1.0 : 0.0; break;
        case kLessEq: r = a <= b ? 1.0 : 0.0; break;
        case kEqual: r = a == b ? 1.0 : 0.0; break;
        case kFmod: r = std::fmod(a, b); break;
        default: return 256;
        }
        stack[sp - 2] = r;
        --sp;
    }
    if (sp < 1)
        return 256;
    *result = stack[sp - 1];
    return kOk;
}

int formulaT::columnDepth() const
{
    if (count < 1 || count > kMaxSteps)
        return -1;
    int sp = 0, deepest = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t op = code[i].op;
        if (op < kIndexed) {
            deepest = std::max(deepest, ++sp);
            continue;
        }
        if (sp < 1)
            return -1;
        if (op < kAdd || (op >= kSin && op <= kExp))
            continue;
        if (op == kChoose) {
            if (sp < 3)
                return -1;
            sp -= 2;
            continue;
        }
        if (sp < 2 || op > kFmod)
            return -1;
        --sp;
    }
    return sp == 1 && deepest <= kMaxColumnDepth ? deepest : -1;
}

int formulaT::evalColumns(double* results, int64_t sets, const double* values, const double* const* columns,
                          const arrayT<double>* const* containers, double* scratch) const
{
    if (sets <= 0)
        return kOk;
    if (columnDepth() < 1)
        return 256;
    int sp = 0;
    const auto level = [&](int k) { return scratch + int64_t(k) * sets; };
    for (int i = 0; i < count; ++i) {
        const uint32_t op = code[i].op;
        if (op < kIndexed) {
            double* d = level(sp++);
            const double* column = op == kPush ? nullptr : (columns ? columns[op - kVar] : nullptr);
            if (column) {
                std::memcpy(d, column, size_t(sets) * sizeof(double));
            } else {
                const double v = op == kPush ? code[i].constant : (values ? values[op - kVar] : 0.0);
                std::fill(d, d + sets, v);
            }
            continue;
        }
        double* top = level(sp - 1);
        if (op < kAdd) {
            const arrayT<double>* a = containers ? containers[op - kIndexed] : nullptr;
            for (int64_t j = 0; j < sets; ++j) {
                const double index = top[j];
                const int64_t k = saturatingTrunc<int64_t>(index);
                double v = 0.0;
                if (a && !std::isnan(index) && k >= 0 && k < a->count()) {
                    const double* e = a->elementAt(k);
                    v = e ? *e : 0.0;
                }
                top[j] = v;
            }
            continue;
        }
        switch (op) {
        case kSin: for (int64_t j = 0; j < sets; ++j) top[j] = std::sin(top[j]); continue;
        case kCos: for (int64_t j = 0; j < sets; ++j) top[j] = std::cos(top[j]); continue;
        case kTan: for (int64_t j = 0; j < sets; ++j) top[j] = std::tan(top[j]); continue;
        case kSqrt: for (int64_t j = 0; j < sets; ++j) top[j] = std::sqrt(top[j]); continue;
        case kExp: for (int64_t j = 0; j < sets; ++j) top[j] = std::exp(top[j]); continue;
        case kLog10:
        case kLn:
            for (int64_t j = 0; j < sets; ++j)
                if (top[j] <= 0.0)
                    return kLogDomain;
            if (op == kLog10)
                for (int64_t j = 0; j < sets; ++j) top[j] = std::log10(top[j]);
            else
                for (int64_t j = 0; j < sets; ++j) top[j] = std::log(top[j]);
            continue;
        default:
            break;
        }
        if (op == kChoose) {
            double* c = level(sp - 3);
            const double* x = level(sp - 2);
            for (int64_t j = 0; j < sets; ++j) c[j] = c[j] != 0.0 ? x[j] : top[j];
            sp -= 2;
            continue;
        }
        double* a = level(sp - 2);
        const double* b = top;
        switch (op) {
        case kAdd: for (int64_t j = 0; j < sets; ++j) a[j] = a[j] + b[j]; break;
        case kSub: for (int64_t j = 0; j < sets; ++j) a[j] = a[j] - b[j]; break;
        case kMul: for (int64_t j = 0; j < sets; ++j) a[j] = a[j] * b[j]; break;
        case kDiv:
            for (int64_t j = 0; j < sets; ++j)
                if (b[j] == 0.0)
                    return kDivZero;
            for (int64_t j = 0; j < sets; ++j) a[j] = a[j] / b[j];
            break;
        case kPow: for (int64_t j = 0; j < sets; ++j) a[j] = std::pow(a[j], b[j]); break;
        case kGreater: for (int64_t j = 0; j < sets; ++j) a[j] = a[j] > b[j] ? 1.0 : 0.0; break;
        case kLess: for (int64_t j = 0; j < sets; ++j) a[j] = a[j] < b[j] ? 1.0 : 0.0; break;
        case kGreaterEq: for (int64_t j = 0; j < sets; ++j) a[j] = a[j] >= b[j] ? 1.0 : 0.0; break;
        case kLessEq: for (int64_t j = 0; j < sets; ++j) a[j] = a[j] <= b[j] ? 1.0 : 0.0; break;
        case kEqual: for (int64_t j = 0; j < sets; ++j) a[j] = a[j] == b[j] ? 1.0 : 0.0; break;
        case kFmod: for (int64_t j = 0; j < sets; ++j) a[j] = std::fmod(a[j], b[j]); break;
        default: return 256;
        }
        --sp;
    }
    std::memcpy(results, level(0), size_t(sets) * sizeof(double));
    return kOk;
}

int evalFormulaText(formulaT* f, const char* text, double* result, const double* values,
                    const arrayT<double>* const* containers)
{
    f->cursor = text;
    f->count = 0;
    const int st = f->parse();
    if (st != kOk)
        return st;
    return f->evalArray(result, values, containers);
}
