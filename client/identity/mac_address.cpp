/*
 * Turns an optional hardware address into upper-case hexadecimal through hexUpper, or "mac not
 * found" when absent; getMacAddress reads it on each call.
 */
#include "client/identity/mac_address.h"

#include "client/identity/des_hex.h"

namespace kv {

std::string hardwareAddressText(const std::optional<HardwareAddress>& address) {
    if (!address)
        return "mac not found";
    return hexUpper(std::string_view(reinterpret_cast<const char*>(address->data()), address->size()));
}

std::string getMacAddress() { return hardwareAddressText(firstHardwareAddress()); }

} // namespace kv
