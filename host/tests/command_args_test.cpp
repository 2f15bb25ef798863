/*
 * Checks the argument checking a command's input goes through: checkArgs against a one-key
 * ArgShape, decodePhysicalRect, and parseStrictJson. Every fixture goes through the strict parser
 * first. The table of cases fixes which JSON forms each ArgKind accepts. The other tests cover
 * nullable keys, how the array and object rect forms agree, and how repeated keys are refused.
 */
#include "core/command_args.h"

#include <gtest/gtest.h>

#include "core/json_strict.h"

using nivra::ArgKind;
using nivra::ArgShape;
using nivra::checkArgs;

namespace {

// Fixtures go through the strict parser, so a fixture with a repeated key is itself a failure. On
// a parse error it records a non-fatal failure and returns JSON null, so the case still runs and
// the check then sees null.
nlohmann::json parse(const char* text) {
  std::string error;
  auto value = nivra::parseStrictJson(text, error);
  if (!value) ADD_FAILURE() << "fixture does not parse: " << error;
  return value.value_or(nullptr);
}

// `name` becomes the suffix of the generated test name. `accepted` is whether checkArgs returns no
// error.
struct ShapeCase {
  const char* name;
  ArgKind kind;
  const char* args;
  bool accepted;
};

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// The shape always has the single key "value", so any refusal must name exactly that key. The
// reason is appended after an arrow to explain a mismatch.
TEST_P(ShapeTest, MatchesDeclaredShape) {
  const auto& c = GetParam();
  const ArgShape shape{{"value", c.kind}};
  const auto error = checkArgs(shape, parse(c.args));
  EXPECT_EQ(!error.has_value(), c.accepted) << c.args << (error ? " → " + error->reason : "");
  if (error) EXPECT_EQ(error->key, "value");
}

// A rect takes an object with exactly x, y, width and height, or an array of exactly four numbers.
// A whole float such as 1.0 counts, but 1.5 and numeric strings do not. x below -2147483648 is
// refused. Height 2147483648 passes while 4294967296 and a negative width fail, consistent with an
// unsigned 32-bit range. The lambda turns each `name` into the test name, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, ShapeTest,
    ::testing::Values(
        ShapeCase{"rect_object", ArgKind::PhysicalRect, R"({"value":{"x":1,"y":2,"width":3,"height":4}})", true},
        ShapeCase{"rect_array", ArgKind::PhysicalRect, R"({"value":[1,2,3,4]})", true},
        ShapeCase{"rect_negative_origin", ArgKind::PhysicalRect, R"({"value":[-5,-7,3,4]})", true},
        ShapeCase{"rect_whole_float", ArgKind::PhysicalRect, R"({"value":[1.0,2,3,4]})", true},
        ShapeCase{"rect_fraction", ArgKind::PhysicalRect, R"({"value":[1.5,2,3,4]})", false},
        ShapeCase{"rect_array_of_three", ArgKind::PhysicalRect, R"({"value":[1,2,3]})", false},
        ShapeCase{"rect_array_of_five", ArgKind::PhysicalRect, R"({"value":[1,2,3,4,5]})", false},
        ShapeCase{"rect_missing_field", ArgKind::PhysicalRect, R"({"value":{"x":1,"y":2,"width":3}})", false},
        ShapeCase{"rect_extra_field", ArgKind::PhysicalRect, R"({"value":{"x":1,"y":2,"width":3,"height":4,"z":0}})", false},
        ShapeCase{"rect_height_2_pow_32", ArgKind::PhysicalRect, R"({"value":[0,0,1,4294967296]})", false},
        ShapeCase{"rect_height_2_pow_31", ArgKind::PhysicalRect, R"({"value":[0,0,1,2147483648]})", true},
        ShapeCase{"rect_negative_width", ArgKind::PhysicalRect, R"({"value":[0,0,-1,1]})", false},
        ShapeCase{"rect_x_below_i32", ArgKind::PhysicalRect, R"({"value":[-2147483649,0,1,1]})", false},
        ShapeCase{"rect_string_number", ArgKind::PhysicalRect, R"({"value":["1",2,3,4]})", false},
        ShapeCase{"menu_object", ArgKind::MenuPosition, R"({"value":{"x":-1,"y":2}})", true},
        ShapeCase{"menu_array", ArgKind::MenuPosition, R"({"value":[10,20]})", true},
        ShapeCase{"menu_array_of_three", ArgKind::MenuPosition, R"({"value":[1,2,3]})", false},
        ShapeCase{"menu_missing_y", ArgKind::MenuPosition, R"({"value":{"x":1}})", false},
        ShapeCase{"string_ok", ArgKind::String, R"({"value":"a"})", true},
        ShapeCase{"string_number", ArgKind::String, R"({"value":1})", false},
        ShapeCase{"string_missing", ArgKind::String, R"({})", false},
        ShapeCase{"string_null", ArgKind::String, R"({"value":null})", false},
        ShapeCase{"scope_ok", ArgKind::PortalSessionScope,
                  R"({"value":{"tenantId":1,"dealerId":2,"userId":3,"credentialVersion":0,"apiOrigin":"https://a"}})", true},
        ShapeCase{"scope_extra_key", ArgKind::PortalSessionScope,
                  R"({"value":{"tenantId":1,"dealerId":2,"userId":3,"credentialVersion":0,"apiOrigin":"https://a","x":1}})", false},
        ShapeCase{"scope_version_too_big", ArgKind::PortalSessionScope,
                  R"({"value":{"tenantId":1,"dealerId":2,"userId":3,"credentialVersion":4294967296,"apiOrigin":"https://a"}})", false},
        ShapeCase{"credentials_ok", ArgKind::PaiAutoLoginCredentials, R"({"value":{"username":"u","password":"p"}})", true},
        ShapeCase{"credentials_number", ArgKind::PaiAutoLoginCredentials, R"({"value":{"username":"u","password":1}})", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The third field marks the key nullable. Absence and null both give no error, but a value of the
// wrong type still gives one.
TEST(ArgShape, NullableAcceptsNullAndAbsence) {
  const ArgShape shape{{"credentials", ArgKind::PaiAutoLoginCredentials, true}};
  EXPECT_FALSE(checkArgs(shape, parse(R"({})")));
  EXPECT_FALSE(checkArgs(shape, parse(R"({"credentials":null})")));
  EXPECT_TRUE(checkArgs(shape, parse(R"({"credentials":"x"})")));
}

// The object form is read by field name, so its order does not matter. `reason` receives the
// failure text when decoding fails.
TEST(ArgShape, ArrayAndObjectFormsDecodeAlike) {
  std::string reason;
  const auto a = nivra::decodePhysicalRect(parse(R"([-3,4,5,6])"), reason);
  const auto b = nivra::decodePhysicalRect(parse(R"({"height":6,"width":5,"y":4,"x":-3})"), reason);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->x, b->x);
  EXPECT_EQ(a->y, b->y);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(a->height, b->height);
  EXPECT_EQ(a->x, -3);
  EXPECT_EQ(a->height, 6u);
}

// A repeated key is refused even inside a nested object, and the error names it in backticks. The
// same key in sibling objects is not a repeat. Truncated input is refused.
TEST(StrictJson, RefusesRepeatedFieldAtAnyDepth) {
  std::string error;
  EXPECT_FALSE(nivra::parseStrictJson(R"({"rect":{"x":1,"x":2,"y":0,"width":1,"height":1}})", error));
  EXPECT_NE(error.find("`x`"), std::string::npos);
  EXPECT_FALSE(nivra::parseStrictJson(R"({"a":1,"a":1})", error));
  EXPECT_TRUE(nivra::parseStrictJson(R"({"a":{"x":1},"b":{"x":1}})", error));
  EXPECT_FALSE(nivra::parseStrictJson(R"({"a":)", error));
}

}  // namespace
