#include "ui/ValueTransformerNS.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {
bool fwd(const char* name, const QVariant& v)
{
    ValueTransformerNS* t = valueTransformerForName(name);
    EXPECT_NE(t, nullptr) << name;
    return t ? t->transformedValue(v).toBool() : false;
}
QVariant rev(const char* name, const QVariant& v)
{
    ValueTransformerNS* t = valueTransformerForName(name);
    EXPECT_NE(t, nullptr) << name;
    return t ? t->reverseTransformedValue(v) : QVariant();
}
} // namespace

TEST(ValueTransformers, DigitTransformersCompareAndReverse)
{
    for (int k = 0; k <= 9; ++k) {
        const QByteArray name = "Transformer" + QByteArray::number(k);
        for (int v = -1; v <= 10; ++v)
            EXPECT_EQ(fwd(name, v), v == k) << name.constData() << " of " << v;
        EXPECT_EQ(rev(name, true).toInt(), k == 0 ? 0 : k) << name.constData();
        EXPECT_EQ(rev(name, false).toInt(), 0) << name.constData();
        EXPECT_TRUE(valueTransformerForName(name)->allowsReverseTransformation());
    }
    EXPECT_TRUE(fwd("Transformer3", 3));
    EXPECT_FALSE(fwd("Transformer3", 2));
    EXPECT_TRUE(fwd("Transformer0", QVariant())); // nil counts as 0
    EXPECT_TRUE(fwd("Transformer3", 3.7));        // int value
    EXPECT_TRUE(fwd("Transformer3", QString("3")));
}

TEST(ValueTransformers, NamedTransformersAreRegistered)
{
    EXPECT_TRUE(fwd("Is1Transformer", 1));
    EXPECT_FALSE(fwd("Is1Transformer", 2));
    EXPECT_TRUE(fwd("Is2Transformer", 2));
    EXPECT_TRUE(fwd("Is3Transformer", 3));
    EXPECT_EQ(rev("Is3Transformer", true).toInt(), 3);
    EXPECT_FALSE(fwd("Not2Transformer", 2));
    EXPECT_TRUE(fwd("Not2Transformer", 0));
    EXPECT_EQ(rev("Not2Transformer", true).toInt(), 2); // inherited reverse
    EXPECT_EQ(rev("Not2Transformer", false).toInt(), 0);
    EXPECT_FALSE(fwd("Not0Transformer", QVariant()));
    EXPECT_FALSE(fwd("Not0Transformer", 0));
    EXPECT_TRUE(fwd("Not0Transformer", -4));
    EXPECT_FALSE(valueTransformerForName("Not0Transformer")->allowsReverseTransformation());
    EXPECT_FALSE(rev("Not0Transformer", true).isValid());
    EXPECT_EQ(valueTransformerForName("NoSuchTransformer"), nullptr);
    EXPECT_EQ(ValueTransformerNS::transformedValueClass(), "NSNumber");
    // Results are booleans forward and ints backward.
    EXPECT_EQ(valueTransformerForName("Is1Transformer")->transformedValue(1).typeId(), QMetaType::Bool);
    EXPECT_EQ(valueTransformerForName("Is1Transformer")->reverseTransformedValue(true).typeId(), QMetaType::Int);
}

TEST(ValueTransformers, CountNot0LooksAtCollections)
{
    EXPECT_FALSE(fwd("CountNot0Transformer", QVariant()));
    EXPECT_FALSE(fwd("CountNot0Transformer", QVariantList()));
    EXPECT_TRUE(fwd("CountNot0Transformer", QVariantList{1}));
    EXPECT_TRUE(fwd("CountNot0Transformer", QStringList{"a", "b"}));
    EXPECT_FALSE(fwd("CountNot0Transformer", QVariantMap()));
    EXPECT_TRUE(fwd("CountNot0Transformer", QVariantMap{{"k", 1}}));
}

TEST(ValueTransformers, RegisteringReplacesByName)
{
    class Always : public ValueTransformerNS {
    public:
        QVariant transformedValue(const QVariant&) const override { return true; }
    };
    ValueTransformerNS* before = valueTransformerForName("Not0Transformer");
    setValueTransformer(std::make_shared<Always>(), "MyAlways");
    EXPECT_TRUE(fwd("MyAlways", 0));
    setValueTransformer(nullptr, "MyAlways");
    EXPECT_EQ(valueTransformerForName("MyAlways"), nullptr);
    // A replaced transformer a caller still holds stays usable.
    setValueTransformer(std::make_shared<Always>(), "Not0Transformer");
    EXPECT_FALSE(before->transformedValue(0).toBool());
    EXPECT_TRUE(fwd("Not0Transformer", 0));
    setValueTransformer(std::make_shared<Not0Transformer>(), "Not0Transformer");
}
