#pragma once
#include "common/platform/hardware_address.h"

#include <optional>
#include <string>

namespace kv {

// The first network adapter's hardware address as 12 upper-case hexadecimal
// digits without separators, or "mac not found". Read afresh on every call.
std::string getMacAddress();

// The same text for an address already read (nothing: "mac not found").
std::string hardwareAddressText(const std::optional<HardwareAddress>& address);

} // namespace kv
