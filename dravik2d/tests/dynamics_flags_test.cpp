/*
 * Checks the text form and parsing of two bit-flag types. Named bits print joined by " | ", and
 * bits without a name print as one lowercase hex part. Parsing accepts names, hex parts and
 * surrounding spaces, while bad input yields an error that carries its kind and the offending
 * part.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "dravik2d/src/dynamics/locked_axes.hpp"
#include "dravik2d/src/dynamics/rigid_body_changes.hpp"

using namespace dravik2d;
using vistel2d::ParseFlagsError;

namespace {

// Streams the value through operator<<, which prints 0x0 for an empty set, unlike to_string, which
// gives an empty string.
template <class T>
std::string debug(T value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace

TEST(RigidBodyChanges, TextFormAndParsing) {
    struct Case {
        std::uint32_t bits;
        const char* text;
    };
    // Unnamed bits are gathered into one trailing hex part: 0x101 prints MODIFIED, then 0x100, and
    // a value with no named bits prints only hex.
    const Case cases[] = {
        {0x00, ""},
        {0x01, "MODIFIED"},
        {0x12, "POSITION | TYPE"},
        {0xFF, "MODIFIED | POSITION | SLEEP | COLLIDERS | TYPE | DOMINANCE | LOCAL_MASS_PROPERTIES | ENABLED_OR_DISABLED"},
        {0x101, "MODIFIED | 0x100"},
        {0xF0000000, "0xf0000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // from_bits_retain keeps unknown bits, so parsing the text must restore them too.
        const auto flags = RigidBodyChanges::from_bits_retain(c.bits);
        EXPECT_EQ(flags.to_string(), c.text);
        const auto parsed = RigidBodyChanges::from_str(c.text);
        ASSERT_TRUE(parsed.is_ok());
        EXPECT_EQ(parsed.value(), flags);
    }
    EXPECT_EQ(RigidBodyChanges::all().bits(), 0xFFu);
    EXPECT_EQ(debug(RigidBodyChanges::empty()), "0x0");
    EXPECT_EQ(RigidBodyChanges::from_str(" SLEEP|0x40 ").value(), RigidBodyChanges::SLEEP | RigidBodyChanges::LOCAL_MASS_PROPERTIES);
    EXPECT_EQ(RigidBodyChanges::from_name("COLLIDERS"), RigidBodyChanges::COLLIDERS);
    EXPECT_EQ(RigidBodyChanges::from_name("colliders"), std::nullopt);

    struct Bad {
        const char* text;
        ParseFlagsError error;
    };
    // An empty part before or after a separator reports EmptyFlag with empty text. A hex part that
    // is bare, malformed or wider than 32 bits reports InvalidHexFlag with that part.
    const Bad bad[] = {
        {"MODIFIED |", {ParseFlagsError::Kind::EmptyFlag, ""}},
        {"| MODIFIED", {ParseFlagsError::Kind::EmptyFlag, ""}},
        {"modified", {ParseFlagsError::Kind::InvalidNamedFlag, "modified"}},
        {"MODIFIED | 0xZZ", {ParseFlagsError::Kind::InvalidHexFlag, "0xZZ"}},
        {"0x", {ParseFlagsError::Kind::InvalidHexFlag, "0x"}},
        {"0x100000000", {ParseFlagsError::Kind::InvalidHexFlag, "0x100000000"}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        const auto parsed = RigidBodyChanges::from_str(b.text);
        ASSERT_FALSE(parsed.is_ok());
        EXPECT_EQ(parsed.error(), b.error);
    }
}

TEST(LockedAxes, TextFormListsCompositeNamesOnlyForUncoveredBits) {
    // A composite name prints as its single-axis parts, yet from_str accepts the composite name
    // too.
    EXPECT_EQ(LockedAxes::TRANSLATION_LOCKED.to_string(),
              "TRANSLATION_LOCKED_X | TRANSLATION_LOCKED_Y | TRANSLATION_LOCKED_Z");
    EXPECT_EQ((LockedAxes::TRANSLATION_LOCKED_X | LockedAxes::ROTATION_LOCKED_Z).to_string(),
              "TRANSLATION_LOCKED_X | ROTATION_LOCKED_Z");
    EXPECT_EQ(LockedAxes::from_bits_retain(0xC1).to_string(), "TRANSLATION_LOCKED_X | 0xc0");
    EXPECT_EQ(LockedAxes::from_str("TRANSLATION_LOCKED").value(), LockedAxes::from_bits_retain(0x07));
    // Names and hex parts are ORed together: ROTATION_LOCKED with 0x1 gives 0x39.
    EXPECT_EQ(LockedAxes::from_str("ROTATION_LOCKED | 0x1").value(), LockedAxes::from_bits_retain(0x39));
    EXPECT_EQ(LockedAxes::from_str("  ").value(), LockedAxes::empty());
    EXPECT_EQ(debug(LockedAxes::empty()), "0x0");
    EXPECT_EQ(LockedAxes::from_str("0x100").error().kind, ParseFlagsError::Kind::InvalidHexFlag);
    EXPECT_EQ(LockedAxes::from_str("ROTATION_LOCKED_W").error().kind, ParseFlagsError::Kind::InvalidNamedFlag);

    // Every value of the byte reads back from its text.
    for (unsigned b = 0; b < 256; ++b) {
        // from_bits_retain keeps the unnamed high bits, so each round trip must bring back the hex
        // part as well.
        const auto flags = LockedAxes::from_bits_retain(static_cast<std::uint8_t>(b));
        const auto parsed = LockedAxes::from_str(flags.to_string());
        ASSERT_TRUE(parsed.is_ok()) << b;
        EXPECT_EQ(parsed.value(), flags) << flags.to_string();
    }
}
