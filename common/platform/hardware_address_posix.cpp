/*
 * Finds the non-loopback interface with the lowest index that has a 6-byte link-layer address,
 * first through one rtnetlink link dump on a per-thread socket, then through getifaddrs when the
 * dump fails. Both paths hand each interface to Best::offer, which keeps the winner; a failed dump
 * closes the socket so the next call opens a fresh one.
 */
#include "common/platform/hardware_address.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

struct Best {
    std::optional<HardwareAddress> address;
    int index = INT_MAX;
    // Refuses loopback, lengths other than 6 and any index not below the one held, so the lowest
    // index wins whatever order interfaces arrive in; INT_MAX at the start lets any real index in.
    void offer(int index, unsigned flags, const unsigned char* bytes, std::size_t length) {
        if ((flags & IFF_LOOPBACK) || length != 6 || index >= this->index)
            return;
        HardwareAddress a;
        std::memcpy(a.data(), bytes, 6);
        address = a;
        this->index = index;
    }
};

// One socket per thread, kept open: the token asks for the address on every
// request of the server tab.
class LinkSocket {
public:
    ~LinkSocket() { reset(); }
    int get() {
        if (fd_ < 0)
            fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        return fd_;
    }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// One link dump over rtnetlink, without the interfaces' statistics: about a
// third of what getifaddrs costs (which also collects every IP address).
// Nothing when the dump cannot be made.
std::optional<Best> fromNetlink() {
    thread_local LinkSocket link;
    // Each request gets the next number, so replies left from an earlier dump that was abandoned
    // midway can be told apart and skipped.
    thread_local unsigned sequence = 0;
    const int fd = link.get();
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        ifinfomsg info;
        rtattr maskAttr;
        uint32_t mask;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++sequence;
    request.info.ifi_family = AF_UNSPEC;
    request.maskAttr.rta_type = IFLA_EXT_MASK;
    request.maskAttr.rta_len = RTA_LENGTH(sizeof(uint32_t));
    request.mask = RTEXT_FILTER_SKIP_STATS;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        // A socket whose send failed is closed, so the next call opens a new one instead of
        // reusing it.
        link.reset();
        return std::nullopt;
    }
    Best best;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            link.reset();
            return std::nullopt;
        }
        // A dump may span several reads; each read's messages are walked until NLMSG_DONE ends the
        // whole dump.
        int length = static_cast<int>(n);
        for (auto* msg = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(msg, length);
             msg = NLMSG_NEXT(msg, length)) {
            if (msg->nlmsg_seq != sequence)
                continue; // a leftover of an earlier, interrupted dump
            if (msg->nlmsg_type == NLMSG_DONE)
                return best;
            // An error ends the dump with nothing, and the socket is closed as after a failed
            // send.
            if (msg->nlmsg_type == NLMSG_ERROR) {
                link.reset();
                return std::nullopt;
            }
            if (msg->nlmsg_type != RTM_NEWLINK)
                continue;
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(msg));
            // Attributes follow the ifinfomsg header; only IFLA_ADDRESS counts, and its payload
            // length decides whether it is a 6-byte address.
            int attrLength = static_cast<int>(IFLA_PAYLOAD(msg));
            for (auto* attr = IFLA_RTA(info); RTA_OK(attr, attrLength);
                 attr = RTA_NEXT(attr, attrLength)) {
                if (attr->rta_type == IFLA_ADDRESS)
                    best.offer(info->ifi_index, info->ifi_flags,
                               static_cast<const unsigned char*>(RTA_DATA(attr)), RTA_PAYLOAD(attr));
            }
        }
    }
}

std::optional<HardwareAddress> fromIfaddrs() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    Best best;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
        best.offer(ll->sll_ifindex, ifa->ifa_flags, ll->sll_addr, ll->sll_halen);
    }
    ::freeifaddrs(list);
    return best.address;
}

} // namespace

// A completed dump gives its answer even when that answer is nothing; getifaddrs is asked only
// when the dump itself could not be made.
std::optional<HardwareAddress> firstHardwareAddress() {
    if (auto best = fromNetlink())
        return best->address;
    return fromIfaddrs();
}

std::optional<HardwareAddress> firstHardwareAddressFromInterfaceList() { return fromIfaddrs(); }

} // namespace kv
