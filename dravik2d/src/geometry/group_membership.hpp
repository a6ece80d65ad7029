/*
 * Collision groups as a 32-bit flag set, with one named constant per group plus ALL and NONE. A
 * membership record pairs the groups a collider is in with the groups it accepts. The constants
 * are declared in the struct and defined after it, because a type is still incomplete inside its
 * own definition. GroupMembership::test is a symmetric check that each side's groups meet the
 * other side's interest.
 */
#pragma once

#include <array>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// A set of the 32 collision groups; group i is bit i − 1.
struct Group : vistel2d::FlagSet<Group, std::uint32_t> {
    // Declared const here and defined inline constexpr below: Group is incomplete at this point,
    // so it cannot yet be given a Group value.
    static const Group GROUP_1;
    static const Group GROUP_2;
    static const Group GROUP_3;
    static const Group GROUP_4;
    static const Group GROUP_5;
    static const Group GROUP_6;
    static const Group GROUP_7;
    static const Group GROUP_8;
    static const Group GROUP_9;
    static const Group GROUP_10;
    static const Group GROUP_11;
    static const Group GROUP_12;
    static const Group GROUP_13;
    static const Group GROUP_14;
    static const Group GROUP_15;
    static const Group GROUP_16;
    static const Group GROUP_17;
    static const Group GROUP_18;
    static const Group GROUP_19;
    static const Group GROUP_20;
    static const Group GROUP_21;
    static const Group GROUP_22;
    static const Group GROUP_23;
    static const Group GROUP_24;
    static const Group GROUP_25;
    static const Group GROUP_26;
    static const Group GROUP_27;
    static const Group GROUP_28;
    static const Group GROUP_29;
    static const Group GROUP_30;
    static const Group GROUP_31;
    // GROUP_32 is bit 31, the top bit, so the groups span the whole unsigned 32-bit word.
    static const Group GROUP_32;
    // ALL is every bit set and NONE is no bit; they are sets, not groups of their own.
    static const Group ALL;
    static const Group NONE;

    // 34 entries: the 32 single-bit groups, then ALL and NONE, with the same bits as the
    // definitions below. A change to one must be made to the other.
    static constexpr std::array<vistel2d::NamedFlag<std::uint32_t>, 34> NAMED_FLAGS{{
        {"GROUP_1", 0x00000001u},  {"GROUP_2", 0x00000002u},  {"GROUP_3", 0x00000004u},  {"GROUP_4", 0x00000008u},
        {"GROUP_5", 0x00000010u},  {"GROUP_6", 0x00000020u},  {"GROUP_7", 0x00000040u},  {"GROUP_8", 0x00000080u},
        {"GROUP_9", 0x00000100u},  {"GROUP_10", 0x00000200u}, {"GROUP_11", 0x00000400u}, {"GROUP_12", 0x00000800u},
        {"GROUP_13", 0x00001000u}, {"GROUP_14", 0x00002000u}, {"GROUP_15", 0x00004000u}, {"GROUP_16", 0x00008000u},
        {"GROUP_17", 0x00010000u}, {"GROUP_18", 0x00020000u}, {"GROUP_19", 0x00040000u}, {"GROUP_20", 0x00080000u},
        {"GROUP_21", 0x00100000u}, {"GROUP_22", 0x00200000u}, {"GROUP_23", 0x00400000u}, {"GROUP_24", 0x00800000u},
        {"GROUP_25", 0x01000000u}, {"GROUP_26", 0x02000000u}, {"GROUP_27", 0x04000000u}, {"GROUP_28", 0x08000000u},
        {"GROUP_29", 0x10000000u}, {"GROUP_30", 0x20000000u}, {"GROUP_31", 0x40000000u}, {"GROUP_32", 0x80000000u},
        {"ALL", 0xFFFFFFFFu},      {"NONE", 0x00000000u},
    }};
};

// GROUP_n is the single bit 1 << (n − 1), so GROUP_5 is 1 << 4 = 0x10.
inline constexpr Group Group::GROUP_1 = Group::from_bits_retain(0x00000001u);
inline constexpr Group Group::GROUP_2 = Group::from_bits_retain(0x00000002u);
inline constexpr Group Group::GROUP_3 = Group::from_bits_retain(0x00000004u);
inline constexpr Group Group::GROUP_4 = Group::from_bits_retain(0x00000008u);
inline constexpr Group Group::GROUP_5 = Group::from_bits_retain(0x00000010u);
inline constexpr Group Group::GROUP_6 = Group::from_bits_retain(0x00000020u);
inline constexpr Group Group::GROUP_7 = Group::from_bits_retain(0x00000040u);
inline constexpr Group Group::GROUP_8 = Group::from_bits_retain(0x00000080u);
inline constexpr Group Group::GROUP_9 = Group::from_bits_retain(0x00000100u);
inline constexpr Group Group::GROUP_10 = Group::from_bits_retain(0x00000200u);
inline constexpr Group Group::GROUP_11 = Group::from_bits_retain(0x00000400u);
inline constexpr Group Group::GROUP_12 = Group::from_bits_retain(0x00000800u);
inline constexpr Group Group::GROUP_13 = Group::from_bits_retain(0x00001000u);
inline constexpr Group Group::GROUP_14 = Group::from_bits_retain(0x00002000u);
inline constexpr Group Group::GROUP_15 = Group::from_bits_retain(0x00004000u);
inline constexpr Group Group::GROUP_16 = Group::from_bits_retain(0x00008000u);
inline constexpr Group Group::GROUP_17 = Group::from_bits_retain(0x00010000u);
inline constexpr Group Group::GROUP_18 = Group::from_bits_retain(0x00020000u);
inline constexpr Group Group::GROUP_19 = Group::from_bits_retain(0x00040000u);
inline constexpr Group Group::GROUP_20 = Group::from_bits_retain(0x00080000u);
inline constexpr Group Group::GROUP_21 = Group::from_bits_retain(0x00100000u);
inline constexpr Group Group::GROUP_22 = Group::from_bits_retain(0x00200000u);
inline constexpr Group Group::GROUP_23 = Group::from_bits_retain(0x00400000u);
inline constexpr Group Group::GROUP_24 = Group::from_bits_retain(0x00800000u);
inline constexpr Group Group::GROUP_25 = Group::from_bits_retain(0x01000000u);
inline constexpr Group Group::GROUP_26 = Group::from_bits_retain(0x02000000u);
inline constexpr Group Group::GROUP_27 = Group::from_bits_retain(0x04000000u);
inline constexpr Group Group::GROUP_28 = Group::from_bits_retain(0x08000000u);
inline constexpr Group Group::GROUP_29 = Group::from_bits_retain(0x10000000u);
inline constexpr Group Group::GROUP_30 = Group::from_bits_retain(0x20000000u);
inline constexpr Group Group::GROUP_31 = Group::from_bits_retain(0x40000000u);
inline constexpr Group Group::GROUP_32 = Group::from_bits_retain(0x80000000u);
// ALL equals the OR of all 32 group bits.
inline constexpr Group Group::ALL = Group::from_bits_retain(0xFFFFFFFFu);
inline constexpr Group Group::NONE = Group::from_bits_retain(0x00000000u);

// The groups a collider belongs to and those it interacts with. Used twice per collider: its
// collision groups decide whether a pair is looked at at all, its solver groups whether the
// contacts found push the bodies apart.
struct GroupMembership {
    // Both default to ALL: a collider left unset is in every group and accepts every group, so it
    // pairs with any other default collider.
    Group member_of = Group::ALL;
    Group interacts_with = Group::ALL;

    // Each side must belong to a group the other interacts with.
    static constexpr bool test(GroupMembership a, GroupMembership b) {
        // Take a in GROUP_1 accepting GROUP_2, and b in GROUP_2 accepting GROUP_1: both checks
        // pass. If b accepted only GROUP_3, a's groups miss it and the pair fails, whatever a
        // accepts. NONE in either field of either side fails every pair.
        return a.member_of.intersects(b.interacts_with) && b.member_of.intersects(a.interacts_with);
    }

    // Compares the two fields one by one, so swapping member_of and interacts_with gives an
    // unequal value even where test answers alike.
    constexpr bool operator==(const GroupMembership&) const = default;
};

}  // namespace dravik2d
