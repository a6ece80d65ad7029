#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include "vistel2d/src/utils/flags.hpp"
#include "vistel2d/src/utils/union_find.hpp"

using namespace vistel2d;

namespace {

// A flag type with a composite name (BOTH) declared after its parts and one declared before.
struct TestFlags : FlagSet<TestFlags, std::uint8_t> {
    static const TestFlags A;
    static const TestFlags B;
    static const TestFlags BOTH;
    static constexpr std::array<NamedFlag<std::uint8_t>, 4> NAMED_FLAGS{{
        {"A", 0x01},
        {"B", 0x02},
        {"BOTH", 0x03},
        {"HIGH", 0x40},
    }};
};
inline constexpr TestFlags TestFlags::A = TestFlags::from_bits_retain(0x01);
inline constexpr TestFlags TestFlags::B = TestFlags::from_bits_retain(0x02);
inline constexpr TestFlags TestFlags::BOTH = TestFlags::from_bits_retain(0x03);

struct ComboFirst : FlagSet<ComboFirst, std::uint8_t> {
    static constexpr std::array<NamedFlag<std::uint8_t>, 3> NAMED_FLAGS{{
        {"AB", 0x03},
        {"A", 0x01},
        {"C", 0x04},
    }};
};

template <class T>
std::string debug_text(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

}  // namespace

TEST(Flags, SetOperations) {
    TestFlags f = TestFlags::empty();
    EXPECT_TRUE(f.is_empty());
    f.insert(TestFlags::A);
    EXPECT_TRUE(f.contains(TestFlags::A));
    EXPECT_FALSE(f.contains(TestFlags::BOTH));
    EXPECT_TRUE(f.intersects(TestFlags::BOTH));
    f |= TestFlags::B;
    EXPECT_TRUE(f.contains(TestFlags::BOTH));
    f.remove(TestFlags::A);
    EXPECT_EQ(f, TestFlags::B);
    EXPECT_EQ((TestFlags::BOTH - TestFlags::A), TestFlags::B);
    EXPECT_EQ((TestFlags::BOTH & TestFlags::A), TestFlags::A);
    // Bits without a name are kept.
    EXPECT_EQ(TestFlags::from_bits_retain(0x88).bits(), 0x88);
    EXPECT_EQ(TestFlags::from_name("HIGH")->bits(), 0x40);
    EXPECT_FALSE(TestFlags::from_name("high").has_value());
    EXPECT_FALSE(TestFlags::from_name("").has_value());
}

TEST(Flags, TextFormListsUncoveredNamesThenTheRestInHex) {
    struct Case {
        std::uint8_t bits;
        const char* text;
    };
    for (const Case& c : {Case{0x00, ""}, Case{0x01, "A"}, Case{0x03, "A | B"}, Case{0x43, "A | B | HIGH"},
                          Case{0x82, "B | 0x80"}, Case{0x30, "0x30"}, Case{0xC1, "A | HIGH | 0x80"}}) {
        EXPECT_EQ(TestFlags::from_bits_retain(c.bits).to_string(), c.text) << int(c.bits);
    }
    // A composite name listed first covers its parts: "A" adds nothing new after "AB".
    EXPECT_EQ(ComboFirst::from_bits_retain(0x07).to_string(), "AB | C");
    EXPECT_EQ(ComboFirst::from_bits_retain(0x01).to_string(), "A");

    auto names = TestFlags::from_bits_retain(0xC3).iter_names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].first, "A");
    EXPECT_EQ(names[2].first, "HIGH");
    EXPECT_EQ(names[2].second.bits(), 0x40);

    EXPECT_EQ(debug_text(TestFlags::empty()), "0x0");
    EXPECT_EQ(debug_text(TestFlags::BOTH), "A | B");
    EXPECT_EQ(TestFlags::from_bits_retain(0x4A).format(Radix::Binary), "1001010");
    EXPECT_EQ(TestFlags::from_bits_retain(0x4A).format(Radix::Octal), "112");
    EXPECT_EQ(TestFlags::from_bits_retain(0xCA).format(Radix::Hex), "ca");
    EXPECT_EQ(TestFlags::from_bits_retain(0xCA).format(Radix::Hex, true), "CA");
}

TEST(Flags, ParsingRoundTripsAndRejectsBadParts) {
    for (unsigned bits = 0; bits < 256; ++bits) {
        const TestFlags f = TestFlags::from_bits_retain(static_cast<std::uint8_t>(bits));
        auto parsed = TestFlags::from_str(f.to_string());
        ASSERT_TRUE(parsed.is_ok()) << f.to_string();
        EXPECT_EQ(parsed.value(), f);
    }
    EXPECT_EQ(TestFlags::from_str("  \t ").value(), TestFlags::empty());
    EXPECT_EQ(TestFlags::from_str(" B|A ").value(), TestFlags::BOTH);
    EXPECT_EQ(TestFlags::from_str("0xFf").value().bits(), 0xFF);
    EXPECT_EQ(TestFlags::from_str("BOTH | 0x0").value(), TestFlags::BOTH);

    using Kind = ParseFlagsError::Kind;
    struct Bad {
        const char* text;
        Kind kind;
        const char* shown;
    };
    for (const Bad& b : {Bad{"A |", Kind::EmptyFlag, "encountered empty flag"},
                         Bad{"| A", Kind::EmptyFlag, "encountered empty flag"},
                         Bad{"A || B", Kind::EmptyFlag, "encountered empty flag"},
                         Bad{"A | C", Kind::InvalidNamedFlag, "unrecognized named flag `C`"},
                         Bad{"a", Kind::InvalidNamedFlag, "unrecognized named flag `a`"},
                         Bad{"0x", Kind::InvalidHexFlag, "invalid hex flag `0x`"},
                         Bad{"0xg1", Kind::InvalidHexFlag, "invalid hex flag `0xg1`"},
                         Bad{"0x100", Kind::InvalidHexFlag, "invalid hex flag `0x100`"},
                         Bad{"0x-1", Kind::InvalidHexFlag, "invalid hex flag `0x-1`"},
                         Bad{"12", Kind::InvalidNamedFlag, "unrecognized named flag `12`"}}) {
        auto parsed = TestFlags::from_str(b.text);
        ASSERT_FALSE(parsed.is_ok()) << b.text;
        EXPECT_EQ(parsed.error().kind, b.kind) << b.text;
        EXPECT_EQ(debug_text(parsed.error()), b.shown) << b.text;
    }
    EXPECT_DEATH(TestFlags::from_str("nope").value(), "The text is not a valid flag set\\.");
}

TEST(UnionFind, JoinsSetsAndRejectsUnknownKeys) {
    UnionFind<IntKey> uf;
    std::array<IntKey, 6> k{};
    for (std::uint32_t i = 0; i < k.size(); ++i) {
        k[i] = uf.new_key();
        EXPECT_EQ(k[i].index(), i);
    }
    EXPECT_EQ(uf.len(), 6u);
    uf.union_keys(k[0], k[1]);
    uf.union_keys(k[2], k[3]);
    uf.union_keys(k[3], k[1]);
    uf.union_keys(k[4], k[4]);
    EXPECT_TRUE(uf.unioned(k[0], k[2]));
    EXPECT_EQ(uf.find(k[3]), uf.find(k[0]));
    EXPECT_FALSE(uf.unioned(k[0], k[4]));
    EXPECT_FALSE(uf.unioned(k[5], k[4]));
    EXPECT_EQ(uf.find(k[5]), k[5]);
    EXPECT_EQ(debug_text(k[5]), "IntKey(5)");
    EXPECT_DEATH(uf.find(IntKey{6}), "index out of bounds");
}
