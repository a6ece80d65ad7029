#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_axis.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <sstream>
#include <string>

#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_proxy.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/real_text.hpp"

namespace dravik2d {

namespace {

[[noreturn]] void fatal_outside_bounds(const char* what, Real coordinate, const Aabb& aabb, const char* relation,
                                       Real bound) {
    std::ostringstream os;
    os << what << vistel2d::real_to_string(coordinate) << " (in " << aabb << ")" << relation
       << vistel2d::real_to_string(bound);
    vistel2d::fatal(os.str());
}

// Stable sort by value through a kept buffer (the standard stable sort allocates its own): runs of
// 16 by insertion, then merges. A NaN compares equal to everything.
template <class T>
void stable_sort_by_value(std::vector<T>& items, std::vector<T>& buffer) {
    constexpr std::size_t RUN = 16;
    const std::size_t n = items.size();
    for (std::size_t lo = 0; lo < n; lo += RUN) {
        const std::size_t hi = std::min(lo + RUN, n);
        for (std::size_t i = lo + 1; i < hi; ++i) {
            const T moving = items[i];
            std::size_t j = i;
            for (; j > lo && moving.first.value < items[j - 1].first.value; --j) items[j] = items[j - 1];
            items[j] = moving;
        }
    }
    if (n <= RUN) return;
    buffer.resize(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    for (std::size_t width = RUN; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t a = lo;
            std::size_t b = mid;
            for (std::size_t out = lo; out < hi; ++out) {
                // Take from the right run only when strictly smaller: equal values keep their order.
                const bool right = b < hi && (a >= mid || (*from)[b].first.value < (*from)[a].first.value);
                (*to)[out] = (*from)[right ? b++ : a++];
            }
        }
        std::swap(from, to);
    }
    if (from != &items) items.swap(buffer);
}

}  // namespace

SAPAxis::SAPAxis(Real min, Real max) {
    if (!(min <= max)) vistel2d::fatal("assertion failed: min_bound <= max_bound");
    clear(min, max);
}

void SAPAxis::clear(Real min, Real max) {
    min_bound = min;
    max_bound = max;
    endpoints.clear();
    // Both sentinels in one allocation.
    endpoints.reserve(2);
    endpoints.push_back(SAPEndpoint::start_sentinel());
    endpoints.push_back(SAPEndpoint::end_sentinel());
}

void SAPAxis::batch_insert(int dim, std::span<const std::uint32_t> ids, const SAPProxies& proxies,
                           SAPPairReports* reports, SAPInsertScratch& scratch) {
    if (ids.empty()) return;
    std::vector<std::pair<SAPEndpoint, std::uint32_t>>& new_endpoints = scratch.new_endpoints;
    new_endpoints.clear();
    for (std::uint32_t id : ids) {
        const Aabb& aabb = proxies.aabb(id);
        if (aabb.mins[dim] > max_bound) fatal_outside_bounds("proxy.aabb.mins ", aabb.mins[dim], aabb, " <= max_bound ", max_bound);
        if (aabb.maxs[dim] < min_bound) fatal_outside_bounds("proxy.aabb.maxs ", aabb.maxs[dim], aabb, " >= min_bound ", min_bound);
        new_endpoints.emplace_back(SAPEndpoint::start_endpoint(aabb.mins[dim], id), 0);
        new_endpoints.emplace_back(SAPEndpoint::end_endpoint(aabb.maxs[dim], id), 0);
    }
    scratch.largest = std::max(scratch.largest, new_endpoints.size());
    stable_sort_by_value(new_endpoints, scratch.sort_buffer);

    // Merge from the back: an existing endpoint moves right past every new one of smaller value, so
    // a new endpoint lands after existing endpoints of equal value.
    const std::size_t old_len = endpoints.size();
    // Grown by a quarter, not doubled: a region filled a few boxes at a time would otherwise keep
    // up to twice the room its lists need.
    reserve_growing(endpoints, old_len + new_endpoints.size());
    endpoints.resize(old_len + new_endpoints.size(), SAPEndpoint::end_sentinel());
    std::size_t old_i = old_len - 1;
    std::size_t write = endpoints.size() - 1;
    for (std::size_t n = new_endpoints.size(); n-- > 0;) {
        const SAPEndpoint fresh = new_endpoints[n].first;
        while (endpoints[old_i].value > fresh.value) endpoints[write--] = endpoints[old_i--];
        endpoints[write] = fresh;
        new_endpoints[n].second = static_cast<std::uint32_t>(write--);
    }

    if (reports == nullptr) return;
    // The candidates are the boxes whose interval overlaps the new one in the list's order: a start
    // between the new start and the new end, or an end after the new start whose start lies before
    // it. Order and values agree except at equal values, where the order decides; deciding by value
    // there would leave a pair whose ends tie unreported while the list holds it as overlapping, so
    // it would never be reported, even once the boxes overlapped deeply.
    // Past the new box's own end, the only candidates left are the ends of the boxes open at its
    // start (started left of it, ending right of it): once all of those are met, the scan stops.
    // The new starts come in list order, so their open counts take one pass from the left.
    std::size_t counted = 1;
    std::size_t open = 0;
    for (const auto& [fresh, position] : new_endpoints) {
        if (!fresh.is_start()) continue;
        for (; counted < position; ++counted) {
            if (endpoints[counted].is_start()) {
                ++open;
            } else {
                --open;
            }
        }
        report_overlaps_from(dim, position, open, proxies, *reports);
    }
}

void SAPAxis::report_overlaps_from(int dim, std::size_t position, std::size_t open, const SAPProxies& proxies,
                                   SAPPairReports& reports) const {
    const std::uint32_t id = endpoints[position].proxy();
    const Aabb& aabb = proxies.aabb(id);
    bool before_own_end = true;
    std::size_t open_left = open;
    for (std::size_t i = position + 1; i + 1 < endpoints.size(); ++i) {
        const SAPEndpoint other = endpoints[i];
        const std::uint32_t other_id = other.proxy();
        if (other_id == id) {
            before_own_end = false;
            if (open_left == 0) break;
            continue;
        }
        const Aabb& other_aabb = proxies.aabb(other_id);
        bool candidate = before_own_end;
        if (other.is_end()) {
            candidate = starts_before(other_id, other_aabb.mins[dim], position);
            if (candidate) --open_left;
        }
        if (candidate && aabb.intersects(other_aabb)) reports.insert_or_assign(sort2(id, other_id), true);
        if (!before_own_end && open_left == 0) break;
    }
}

void SAPAxis::report_overlaps_of(int dim, std::uint32_t id, const SAPProxies& proxies, SAPPairReports& reports) const {
    std::size_t open = 0;
    for (std::size_t i = 1; i + 1 < endpoints.size(); ++i) {
        const SAPEndpoint e = endpoints[i];
        if (e.proxy() == id && e.is_start()) {
            report_overlaps_from(dim, i, open, proxies, reports);
            return;
        }
        if (e.is_start()) {
            ++open;
        } else {
            --open;
        }
    }
}

bool SAPAxis::starts_before(std::uint32_t proxy, Real start, std::size_t position) const {
    const Real value = endpoints[position].value;
    if (start != value) return start < value;
    // Equal values: look for the proxy's start among the equal endpoints to the left.
    for (std::size_t j = position; j-- > 0 && endpoints[j].value == value;) {
        if (endpoints[j].proxy() == proxy && endpoints[j].is_start()) return true;
    }
    return false;
}

namespace {

// The byte offset in a box of the coordinate of an endpoint on axis `dim`: the update walk reads
// it by offset, as a branch on the kind would be mispredicted wherever starts and ends alternate
// irregularly along the list.
static_assert(std::is_standard_layout_v<Aabb> && offsetof(Aabb, maxs) == sizeof(Vec2) &&
              sizeof(Vec2) == 2 * sizeof(Real) && offsetof(Vec2, y) == sizeof(Real));
std::size_t endpoint_offset(SAPEndpoint endpoint, int dim) {
    return (endpoint.is_start() ? 0 : sizeof(Vec2)) + static_cast<std::size_t>(dim) * sizeof(Real);
}

// Whether a stop of proxies `id1` and `id2` may end a pair. Every start report needs the boxes as
// they are now to overlap and a stop needs them apart, so in one pass no start of these two
// precedes the stop: leaving it out drops only a stop of a pair the receiver does not hold, and
// keeps the order of every other report. A region's stop ends nothing.
bool may_be_paired(const BroadPhasePairTable* known_pairs, const SAPProxies& proxies, std::uint32_t id1,
                   std::uint32_t id2) {
    if (known_pairs == nullptr) return true;
    const std::optional<ColliderHandle> c1 = proxies[id1].data.as_collider();
    const std::optional<ColliderHandle> c2 = proxies[id2].data.as_collider();
    return c1 && c2 && known_pairs->holds_pair(*c1, *c2);
}

}  // namespace

void SAPAxis::update_endpoints(int dim, const SAPProxies& proxies, SAPPairReports& reports,
                               const BroadPhasePairTable* known_pairs) {
    const std::size_t last = endpoints.size() - 1;
    if (last > 1 && dim != 0 && dim != 1) vistel2d::fatal("Matrix index out of bounds.");
    for (std::size_t i = 1; i < last; ++i) {
        SAPEndpoint moving = endpoints[i];
        const std::uint32_t id = moving.proxy();
        const Aabb& aabb = proxies.aabb(id);
        std::memcpy(&moving.value, reinterpret_cast<const unsigned char*>(&aabb) + endpoint_offset(moving, dim),
                    sizeof(Real));
        // Only the first test of a sentinel can stop the walk: no coordinate is below -Real max.
        std::size_t j = i;
        while (moving.value < endpoints[j - 1].value) {
            const SAPEndpoint passed = endpoints[j - 1];
            if (moving.is_start() != passed.is_start()) {
                const std::uint32_t other_id = passed.proxy();
                // A start passing an end may begin an overlap; an end passing a start may end one.
                // Every endpoint left of i holds its box's value already, so an end now below the
                // other box's start leaves the boxes apart on this axis: no box test is needed.
                if (moving.is_start()) {
                    if (aabb.intersects(proxies.aabb(other_id))) reports.insert_or_assign(sort2(id, other_id), true);
                } else if (may_be_paired(known_pairs, proxies, id, other_id)) {
                    reports.insert_or_assign(sort2(id, other_id), false);
                }
            }
            endpoints[j] = passed;
            --j;
        }
        endpoints[j] = moving;
    }
}

std::pair<std::uint32_t, std::uint32_t> SAPAxis::delete_out_of_bounds_proxies(BitVector& existing,
                                                                              const SAPProxies& proxies,
                                                                              std::int8_t layer_depth) {
    std::uint32_t deleted = 0;
    std::uint32_t deleted_subproper = 0;
    auto forget = [&](std::uint32_t id) {
        if (!existing.contains(id)) return;
        existing.set(id, false);
        ++deleted;
        if (proxies[id].layer_depth <= layer_depth) ++deleted_subproper;
    };
    for (std::size_t i = 1; endpoints[i].value < min_bound; ++i) {
        if (endpoints[i].is_end()) forget(endpoints[i].proxy());
    }
    // A deleted proxy's endpoints hold the deleted value, which no clamped box reaches: they are out
    // of bounds also where it is the upper bound (the top row of the layers of the widest regions,
    // which boxes clamped to the top, a half-space's, touch), or they would stay there for good and
    // stand for whatever takes the proxy's id next.
    for (std::size_t i = endpoints.size() - 2;
         endpoints[i].value > max_bound || endpoints[i].value == DELETED_AABB_VALUE; --i) {
        if (endpoints[i].is_start()) forget(endpoints[i].proxy());
    }
    return {deleted, deleted_subproper};
}

template <class Drop>
std::uint32_t SAPAxis::retain_endpoints(Drop drop) {
    std::uint32_t dropped = 0;
    std::size_t write = 1;
    for (std::size_t i = 1; i + 1 < endpoints.size(); ++i) {
        if (drop(endpoints[i])) {
            ++dropped;
        } else {
            endpoints[write++] = endpoints[i];
        }
    }
    endpoints[write++] = endpoints.back();
    endpoints.resize(write);
    return dropped;
}

void SAPAxis::delete_out_of_bounds_endpoints(const BitVector& existing) {
    retain_endpoints([&](SAPEndpoint e) { return !existing.contains(e.proxy()); });
}

std::uint32_t SAPAxis::delete_deleted_proxies_and_endpoints_after_subregion_removal(const SAPProxies& proxies,
                                                                                   BitVector& existing,
                                                                                   std::int8_t layer_depth) {
    std::uint32_t subproper = 0;
    retain_endpoints([&](SAPEndpoint e) {
        if (proxies.aabb(e.proxy()).mins.x != DELETED_AABB_VALUE) return false;
        if (existing.contains(e.proxy())) {
            existing.set(e.proxy(), false);
            if (proxies[e.proxy()].layer_depth <= layer_depth) ++subproper;
        }
        return true;
    });
    return subproper;
}

std::uint32_t SAPAxis::delete_region_endpoints(const SAPProxies& proxies, BitVector& existing) {
    return retain_endpoints([&](SAPEndpoint e) {
        if (!proxies[e.proxy()].data.is_region()) return false;
        existing.set(e.proxy(), false);
        return true;
    });
}

}  // namespace dravik2d
