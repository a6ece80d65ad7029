/*
 * Checks the bit-flag types' text forms, their name lookup and parsing, the body-type truth table
 * of the collision-type flags, the symmetric group-membership test and the precedence of
 * coefficient combine rules. Tables of cases drive most tests, with SCOPED_TRACE naming the
 * failing row. Round trips from bits to text and back tie printing and parsing together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "dravik2d/src/geometry/active_collision_types.hpp"
#include "dravik2d/src/geometry/active_events.hpp"
#include "dravik2d/src/geometry/active_hooks.hpp"
#include "dravik2d/src/geometry/collider_changes.hpp"
#include "dravik2d/src/geometry/collision_event.hpp"
#include "dravik2d/src/geometry/combine_rule.hpp"
#include "dravik2d/src/geometry/group_membership.hpp"
#include "dravik2d/src/geometry/solver_flags.hpp"

using namespace dravik2d;
using vistel2d::ParseFlagsError;

namespace {

// This order sets the rows and columns of the truth tables: 0 dynamic, 1 fixed, 2 kinematic
// position-based, 3 kinematic velocity-based.
constexpr RigidBodyType TYPES[] = {RigidBodyType::Dynamic, RigidBodyType::Fixed, RigidBodyType::KinematicPositionBased,
                                   RigidBodyType::KinematicVelocityBased};

}  // namespace

TEST(GeometryFlags, TextFormsListNamesInOrderThenUncoveredBits) {
    // Value 3 is bits 1 and 2, both named, so both names are joined by " | ".
    EXPECT_EQ(ActiveEvents::from_bits_retain(3).to_string(), "COLLISION_EVENTS | CONTACT_FORCE_EVENTS");
    // Bit 4 has no name among the active events, so it is printed as hex after the named ones.
    EXPECT_EQ(ActiveEvents::from_bits_retain(5).to_string(), "COLLISION_EVENTS | 0x4");
    EXPECT_EQ(ActiveEvents::empty().to_string(), "");
    // An empty set prints as an empty string, but gtest's printer shows its bits as 0x0.
    EXPECT_EQ(testing::PrintToString(ActiveEvents::empty()), "0x0");

    EXPECT_EQ(ColliderChanges::all().to_string(),
              "MODIFIED | LOCAL_MASS_PROPERTIES | PARENT | POSITION | GROUPS | SHAPE | TYPE | "
              "PARENT_EFFECTIVE_DOMINANCE | ENABLED_OR_DISABLED");
    // Nine named flags fill bits 0 to 8.
    EXPECT_EQ(ColliderChanges::all().bits(), 0x1FFu);
    // A composite name is listed once its bits are all set and one is not yet named.
    EXPECT_EQ(ActiveCollisionTypes::default_().to_string(), "DYNAMIC_DYNAMIC | DYNAMIC_KINEMATIC | DYNAMIC_FIXED");
    // Bit 0x4 is only part of a composite name, so alone it prints as hex.
    EXPECT_EQ(ActiveCollisionTypes::from_bits_retain(0x0004).to_string(), "0x4");
    // The thirty-two groups cover everything, so ALL is never listed; NONE has no bit.
    EXPECT_EQ(Group::from_bits_retain(0x80000001u).to_string(), "GROUP_1 | GROUP_32");
    EXPECT_EQ(Group::ALL.iter_names().size(), 32u);
    EXPECT_EQ(Group::from_name("NONE"), Group::empty());
    // Groups count from 1, so GROUP_17 is bit 16.
    EXPECT_EQ(Group::from_name("GROUP_17")->bits(), 1u << 16);
    EXPECT_EQ(CollisionEventFlags::from_bits_retain(3).to_string(), "SENSOR | REMOVED");
    EXPECT_EQ(SolverFlags::COMPUTE_IMPULSES.to_string(), "COMPUTE_IMPULSES");
}

TEST(GeometryFlags, ParsingAndLookupByExactName) {
    EXPECT_EQ(ActiveHooks::from_name("FILTER_CONTACT_PAIRS")->bits(), 1u);
    // Lookup is by exact name; a lowercase spelling is not found.
    EXPECT_FALSE(ActiveHooks::from_name("filter_contact_pairs").has_value());
    EXPECT_EQ(SolverFlags::from_name("COMPUTE_IMPULSES")->bits(), 1u);
    EXPECT_EQ(CollisionEventFlags::from_name("REMOVED")->bits(), 2u);
    EXPECT_FALSE(CollisionEventFlags::from_name("ADDED").has_value());

    // Spaces around the tokens are trimmed, and a hex token adds its bits: 1 | 0x4 = 5.
    EXPECT_EQ(ActiveEvents::from_str("  COLLISION_EVENTS |  0x4 ").value(), ActiveEvents::from_bits_retain(5));
    // A trailing separator leaves an empty token, which is rejected.
    EXPECT_EQ(ActiveEvents::from_str("COLLISION_EVENTS |").error().kind, ParseFlagsError::Kind::EmptyFlag);
    EXPECT_EQ(ActiveHooks::from_str("MODIFY_SOLVER_CONTACTS | 0xZ").error().kind,
              ParseFlagsError::Kind::InvalidHexFlag);
    // Only GROUP_1 to GROUP_32 exist, so GROUP_33 is an unknown name.
    EXPECT_EQ(Group::from_str("GROUP_33").error().kind, ParseFlagsError::Kind::InvalidNamedFlag);
    // Parsed tokens are OR-ed together: NONE adds nothing and ALL covers everything.
    EXPECT_EQ(Group::from_str("GROUP_2 | NONE | ALL").value(), Group::ALL);
    // Printing and then parsing gives back the same bits, including 0x3FF, whose bit 9 has no name
    // and is printed as hex.
    for (std::uint32_t bits : {0x000u, 0x0A5u, 0x1FFu, 0x3FFu}) {
        SCOPED_TRACE(bits);
        const auto flags = ColliderChanges::from_bits_retain(bits);
        EXPECT_EQ(ColliderChanges::from_str(flags.to_string()).value(), flags);
    }
    // The same round trip holds for the 16-bit collision types, with 0xFFFF including unnamed
    // bits.
    for (std::uint16_t bits : {std::uint16_t{0x000F}, std::uint16_t{0xEEEE}, std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(bits);
        const auto flags = ActiveCollisionTypes::from_bits_retain(bits);
        EXPECT_EQ(ActiveCollisionTypes::from_str(flags.to_string()).value(), flags);
    }
}

TEST(ActiveCollisionTypes, TruthTableOverBodyTypePairs) {
    // Rows: the first body's type, columns: the second's (Dynamic, Fixed, KinematicPosition,
    // KinematicVelocity). The test is symmetric whatever bits are set.
    struct Case {
        const char* name;
        ActiveCollisionTypes types;
        const char* table;
    };
    const Case cases[] = {
        {"default", ActiveCollisionTypes::default_(), "1111 1000 1000 1000"},
        {"DYNAMIC_DYNAMIC", ActiveCollisionTypes::DYNAMIC_DYNAMIC, "1000 0000 0000 0000"},
        {"DYNAMIC_KINEMATIC", ActiveCollisionTypes::DYNAMIC_KINEMATIC, "0011 0000 1000 1000"},
        {"DYNAMIC_FIXED", ActiveCollisionTypes::DYNAMIC_FIXED, "0100 1000 0000 0000"},
        {"KINEMATIC_KINEMATIC", ActiveCollisionTypes::KINEMATIC_KINEMATIC, "0000 0000 0011 0011"},
        {"KINEMATIC_FIXED", ActiveCollisionTypes::KINEMATIC_FIXED, "0000 0011 0100 0100"},
        {"FIXED_FIXED", ActiveCollisionTypes::FIXED_FIXED, "0000 0100 0000 0000"},
        // Only the ordered pair (0, 2) is stored; the test still answers both orders.
        {"0x4", ActiveCollisionTypes::from_bits_retain(0x0004), "0010 0000 1000 0000"},
        {"empty", ActiveCollisionTypes::empty(), "0000 0000 0000 0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        for (RigidBodyType t1 : TYPES) {
            if (!got.empty()) got += ' ';
            // Each row is four digits for one first-body type, across all second-body types. In
            // the 0x4 case, row 0 column 2 and row 2 column 0 are both 1.
            for (RigidBodyType t2 : TYPES) got += c.types.test(t1, t2) ? '1' : '0';
        }
        EXPECT_EQ(got, c.table);
    }
}

TEST(GroupMembership, TruthTable) {
    const Group g1 = Group::GROUP_1;
    const Group g2 = Group::GROUP_2;
    const Group g3 = Group::GROUP_3;
    struct Case {
        const char* name;
        GroupMembership a;
        GroupMembership b;
        bool expected;
    };
    // A pair matches only when each side's first set shares a group with the other side's second
    // set. In {g1, g2} against {g2, g3}, g1 is not in g3, so only one direction holds.
    const Case cases[] = {
        {"defaults match", {}, {}, true},
        {"each in a group the other accepts", {g1, g2}, {g2, g1}, true},
        {"interest in one direction only", {g1, g2}, {g2, g3}, false},
        {"shared membership is not enough", {g1, g1 | g2}, {g1, g3}, false},
        {"a group among several", {g1 | g3, g2}, {g2, g3}, true},
        {"interacting with nothing matches nothing, not even itself", {g1, Group::NONE}, {g1, Group::NONE}, false},
        {"belonging to nothing", {Group::NONE, Group::ALL}, {}, false},
        {"the highest group", {Group::GROUP_32, Group::GROUP_32}, {Group::GROUP_32, Group::ALL}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GroupMembership::test(c.a, c.b), c.expected);
        EXPECT_EQ(GroupMembership::test(c.b, c.a), c.expected);  // symmetric
    }
}

TEST(CombineRule, TableOfRulesAndPrecedence) {
    using R = CombineRule;
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case {
        Real a;
        R rule_a;
        Real b;
        R rule_b;
        Real expected;
    };
    // The stronger rule of the two is applied: Max over Product over Min over Mean. For example,
    // Mean 0.2 against Product 0.6 gives 0.2*0.6 = 0.12.
    const Case cases[] = {
        {0.2f, R::Mean, 0.6f, R::Mean, 0.4f},     {0.2f, R::Min, 0.6f, R::Mean, 0.2f},  // Min beats Mean
        {0.2f, R::Mean, 0.6f, R::Product, 0.12f},                                       // Product beats Mean
        {0.2f, R::Product, 0.6f, R::Min, 0.12f},                                        // Product beats Min
        {0.2f, R::Max, 0.6f, R::Product, 0.6f},                                         // Max beats everything
        {0.2f, R::Min, 0.6f, R::Max, 0.6f},       {0.9f, R::Min, 0.3f, R::Min, 0.3f},
        {nan, R::Min, 0.3f, R::Min, 0.3f},  // Min and Max ignore a NaN operand
        {0.3f, R::Max, nan, R::Mean, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.rule_a) + " " + std::to_string(c.a) + " / " +
                     testing::PrintToString(c.rule_b) + " " + std::to_string(c.b));
        EXPECT_FLOAT_EQ(combine_coefficients(c.a, c.rule_a, c.b, c.rule_b), c.expected);
        // Swapping the operands must give the same result, because precedence does not depend on
        // which side names the rule.
        EXPECT_FLOAT_EQ(combine_coefficients(c.b, c.rule_b, c.a, c.rule_a), c.expected);
    }
    // Mean and Product propagate a NaN.
    EXPECT_TRUE(std::isnan(combine_coefficients(nan, R::Mean, 1.0f, R::Mean)));
    // Product outranks Min, so the product is taken and the NaN carries through.
    EXPECT_TRUE(std::isnan(combine_coefficients(1.0f, R::Product, nan, R::Min)));
}
