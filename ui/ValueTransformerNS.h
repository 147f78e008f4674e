#pragma once
// Value transformers for the bindings of dialog controls: they turn integer settings and
// collections into booleans (and back). Six of them are registered under their names when
// the program starts ("Is1Transformer", "Is2Transformer", "Is3Transformer", "Not2Transformer",
// "Not0Transformer", "CountNot0Transformer"); Transformer0 to Transformer9 are found by their
// class names. Transformers hold no state and may be used from any thread.
//
// Values are QVariants: forward results are booleans, reverse results ints; an invalid (nil)
// value counts as 0, and a nil collection as empty.

#include <QString>
#include <QVariant>

#include <memory>

class ValueTransformerNS {
public:
    virtual ~ValueTransformerNS() = default;
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    // An invalid QVariant for transformers without a reverse of their own.
    virtual QVariant reverseTransformedValue(const QVariant& value) const;
    virtual bool allowsReverseTransformation() const { return false; }
    // Every transformer here answers numbers.
    static QString transformedValueClass() { return QStringLiteral("NSNumber"); }
};

// TransformerK (K = 0 ... 9): YES when the value's int value equals K; the reverse gives K for
// YES and 0 otherwise (Transformer0's reverse is 0 whatever it gets).
class TransformerK : public ValueTransformerNS {
public:
    explicit TransformerK(int k) : k_(k) {}
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
    int k() const { return k_; }

private:
    int k_;
};

class Transformer0 : public TransformerK { public: Transformer0() : TransformerK(0) {} };
class Transformer1 : public TransformerK { public: Transformer1() : TransformerK(1) {} };
class Transformer2 : public TransformerK { public: Transformer2() : TransformerK(2) {} };
class Transformer3 : public TransformerK { public: Transformer3() : TransformerK(3) {} };
class Transformer4 : public TransformerK { public: Transformer4() : TransformerK(4) {} };
class Transformer5 : public TransformerK { public: Transformer5() : TransformerK(5) {} };
class Transformer6 : public TransformerK { public: Transformer6() : TransformerK(6) {} };
class Transformer7 : public TransformerK { public: Transformer7() : TransformerK(7) {} };
class Transformer8 : public TransformerK { public: Transformer8() : TransformerK(8) {} };
class Transformer9 : public TransformerK { public: Transformer9() : TransformerK(9) {} };

class Is1Transformer : public Transformer1 {};
class Is2Transformer : public Transformer2 {};
class Is3Transformer : public Transformer3 {};

// YES when the int value is not 2; the reverse is Transformer2's (2 for YES, else 0).
class Not2Transformer : public Transformer2 {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// YES when the int value is not 0; no reverse.
class Not0Transformer : public ValueTransformerNS {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// YES when the collection (list, string list, map) has elements; no reverse.
class CountNot0Transformer : public ValueTransformerNS {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// Registers a transformer under a name (replacing one of that name; null removes it).
void setValueTransformer(std::shared_ptr<ValueTransformerNS> transformer, const QString& name);
// The transformer registered under the name, else the one of the class of that name
// (Transformer0 ... Transformer9 and the six named classes); null when there is none.
ValueTransformerNS* valueTransformerForName(const QString& name);
