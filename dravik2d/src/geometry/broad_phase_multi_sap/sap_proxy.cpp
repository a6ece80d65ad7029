/*
 * Stores proxies in parallel by-id arrays and reuses freed ids through a free list linked by
 * `next_free`, bumping `changes` on every insertion and removal.
 */
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_proxy.hpp"

#include "dravik2d/src/utils/growing_list.hpp"

namespace dravik2d {

std::uint32_t SAPProxies::insert(SAPProxy proxy, const Aabb& aabb) {
    ++changes;
    // With no free slot, the proxy is appended and its id is its index.
    if (first_free == NO_PROXY) {
        reserve_store(elements, elements.size() + 1);
        reserve_store(aabbs, aabbs.size() + 1);
        reserve_store(layers, layers.size() + 1);
        layers.push_back({proxy.layer_id, proxy.layer_depth});
        elements.push_back(std::move(proxy));
        aabbs.push_back(aabb);
        return static_cast<std::uint32_t>(elements.size() - 1);
    }
    // The most recently freed id is reused first.
    const std::uint32_t id = first_free;
    first_free = elements[id].next_free;
    layers[id] = {proxy.layer_id, proxy.layer_depth};
    elements[id] = std::move(proxy);
    aabbs[id] = aabb;
    return id;
}

void SAPProxies::remove(std::uint32_t id) {
    ++changes;
    // The slot's data stays until `insert` overwrites it.
    elements[id].next_free = first_free;
    first_free = id;
}

}  // namespace dravik2d
