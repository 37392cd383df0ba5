/*
 * Walks getifaddrs' list for link-layer (AF_PACKET) entries and keeps the 6-byte address of the
 * non-loopback interface with the lowest index; nothing when none qualifies or the list cannot be
 * read.
 */
#include "common/platform/hardware_address.h"

#include <climits>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

namespace kv {

std::optional<HardwareAddress> firstHardwareAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<HardwareAddress> best;
    int bestIndex = INT_MAX;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET)
            continue;
        if (ifa->ifa_flags & IFF_LOOPBACK)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
        // Strict less-than: an equal index never replaces the address already taken.
        if (ll->sll_halen != 6 || ll->sll_ifindex >= bestIndex)
            continue;
        HardwareAddress address;
        std::memcpy(address.data(), ll->sll_addr, 6);
        best = address;
        bestIndex = ll->sll_ifindex;
    }
    ::freeifaddrs(list);
    return best;
}

} // namespace kv
