#pragma once
#include <array>
#include <optional>

namespace kv {

using HardwareAddress = std::array<unsigned char, 6>;

// The first network adapter's hardware address: among the non-loopback
// interfaces with a 6-byte link-layer address, the one with the lowest
// interface index (on Windows, the first in GetAdaptersAddresses' order).
// Nothing when there is none.
std::optional<HardwareAddress> firstHardwareAddress();

// The same answer read through getifaddrs (on Windows, GetAdaptersInfo); the
// fallback of the above, and its cross-check in tests.
std::optional<HardwareAddress> firstHardwareAddressFromInterfaceList();

} // namespace kv
