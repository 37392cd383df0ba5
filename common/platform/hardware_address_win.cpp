/*
 * Reads the system's adapter lists and returns the hardware address of the first adapter that is
 * not loopback and whose address is 6 bytes and not all zero bytes. GetAdaptersAddresses, with all
 * but the physical data skipped, gives the main answer; GetAdaptersInfo gives the same through the
 * older list.
 */
#include "common/platform/hardware_address.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstring>
#include <vector>

namespace kv {

namespace {

// A 6-byte address made only of zero bytes is refused, as is any other length.
bool usable(const unsigned char* bytes, std::size_t length) {
    if (length != 6)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return true;
    return false;
}

HardwareAddress copyOf(const unsigned char* bytes) {
    HardwareAddress a;
    std::memcpy(a.data(), bytes, 6);
    return a;
}

} // namespace

// The system's adapter order; the first adapter that is not loopback and has
// a 6-byte address.
std::optional<HardwareAddress> firstHardwareAddress() {
    const ULONG flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                        GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    ULONG size = 16384;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On ERROR_BUFFER_OVERFLOW the call writes the size it needs into size, so the next attempt
    // resizes the buffer to it; after three attempts a buffer still too small gives nothing.
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR)
        return std::nullopt;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next)
        if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK &&
            usable(a->PhysicalAddress, a->PhysicalAddressLength))
            return copyOf(a->PhysicalAddress);
    return std::nullopt;
}

// The older adapter list of the same system, for the tests' cross-check.
std::optional<HardwareAddress> firstHardwareAddressFromInterfaceList() {
    ULONG size = 0;
    // The first call, without a buffer, only asks for the size the list needs.
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return std::nullopt;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(list, &size) != NO_ERROR)
        return std::nullopt;
    for (auto* a = list; a; a = a->Next)
        if (a->Type != MIB_IF_TYPE_LOOPBACK && usable(a->Address, a->AddressLength))
            return copyOf(a->Address);
    return std::nullopt;
}

} // namespace kv
