/*
 * Exercises the reading of typed members from a JSON object. Text is first parsed into one object
 * and then wrapped in a reader, whose calls either return a value of the requested type or throw a
 * decode error. Optional calls differ only for members that are absent or null, and lists of
 * objects hand each element to a callback through a reader of its own.
 */
#include "platform/JsonDecode.h"

#include <gtest/gtest.h>

using namespace brimwell;

namespace {
JsonObjectReader reader(const char* json)
{
    return JsonObjectReader(parseJsonObject(QByteArray(json)));
}
} // namespace

TEST(JsonDecode, RejectsTextThatIsNotOneObject)
{
    // An array, a number and null are valid JSON but no object; the others are empty, cut off, or
    // hold a second object after the first.
    for (const char* text : {"", "[]", "42", "{\"a\":", "{} {}", "null"}) {
        EXPECT_THROW(parseJsonObject(QByteArray(text)), JsonDecodeError) << text;
    }
}

TEST(JsonDecode, RequiredMembersMustBePresentNonNullAndTyped)
{
    // One member of each kind lets every call be tried on a wrong type too. A null counts as
    // missing for a required member, and 1.5 is refused as an integer, not rounded.
    const auto r = reader(R"({"s":"x","b":true,"n":null,"i":7,"d":1.5,"l":["a","b"],"o":{}})");
    EXPECT_EQ(r.requiredString("s"), "x");
    EXPECT_TRUE(r.requiredBool("b"));
    EXPECT_EQ(r.requiredInt("i"), 7);
    EXPECT_DOUBLE_EQ(r.requiredDouble("d"), 1.5);
    EXPECT_EQ(r.requiredStringList("l"), QStringList({"a", "b"}));
    EXPECT_THROW(r.requiredString("missing"), JsonDecodeError);
    EXPECT_THROW(r.requiredString("n"), JsonDecodeError);
    EXPECT_THROW(r.requiredString("b"), JsonDecodeError);
    EXPECT_THROW(r.requiredBool("s"), JsonDecodeError);
    EXPECT_THROW(r.requiredInt("d"), JsonDecodeError);
    EXPECT_THROW(r.requiredObject("l"), JsonDecodeError);
}

TEST(JsonDecode, OptionalMembersAbsentOrNullGiveNoValueButWrongTypesFail)
{
    // Being optional excuses absence, not a wrong type: "extra" is a list, but its elements are
    // numbers, so reading it as strings throws.
    const auto r = reader(R"({"n":null,"s":"x","extra":[1,2]})");
    EXPECT_FALSE(r.optionalString("n").has_value());
    EXPECT_FALSE(r.optionalString("absent").has_value());
    EXPECT_EQ(r.optionalString("s"), QString("x"));
    EXPECT_THROW(r.optionalInt("s"), JsonDecodeError);
    EXPECT_THROW(r.optionalStringList("extra"), JsonDecodeError);
}

TEST(JsonDecode, IntegersMustBeWholeAndFitIn64Bits)
{
    struct Case {
        const char* json;
        std::optional<qint64> expected;
    };
    // No expected value means the read must throw. The largest 64-bit integer and the number one
    // above it become the same double, so telling them apart needs the exact digits. 3.0 passes
    // because its value is whole.
    const Case cases[] = {
        {R"({"v":0})", 0},
        {R"({"v":-12})", -12},
        {R"({"v":9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"v":-9223372036854775808})", std::numeric_limits<qint64>::min()},
        {R"({"v":3.0})", 3},
        {R"({"v":3.5})", std::nullopt},
        {R"({"v":9223372036854775808})", std::nullopt},
        {R"({"v":1e300})", std::nullopt},
        {R"({"v":"3"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = reader(c.json);
        if (c.expected) {
            EXPECT_EQ(r.requiredInt("v"), *c.expected) << c.json;
        } else {
            EXPECT_THROW(r.requiredInt("v"), JsonDecodeError) << c.json;
        }
    }
}

TEST(JsonDecode, ObjectListsDecodeEachElementAndNameTheFailingOne)
{
    const auto r = reader(R"({"items":[{"id":"a"},{"id":"b"}],"bad":[{"id":"a"},{"id":1}]})");
    const auto ids = r.requiredObjectList("items", [](const JsonObjectReader& e) { return e.requiredString("id"); });
    EXPECT_EQ(ids, QList<QString>({"a", "b"}));
    try {
        // The second element holds a number where a string is needed. The error must give the
        // whole path with an index counted from zero, hence "bad[1].id".
        r.requiredObjectList("bad", [](const JsonObjectReader& e) { return e.requiredString("id"); });
        FAIL() << "expected a decode error";
    } catch (const JsonDecodeError& error) {
        EXPECT_TRUE(error.message().contains("bad[1].id")) << error.message().toStdString();
    }
    EXPECT_FALSE(r.optionalObjectList("none", [](const JsonObjectReader& e) { return e.requiredString("id"); }));
}
