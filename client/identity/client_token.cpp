/*
 * Builds the identification token and its header line. Both buildClientToken overloads end in
 * assemble; the second uses the sources a test supplies, falling back to the adapter address or
 * the system clock for each one left empty.
 */
#include "client/identity/client_token.h"

#include "client/identity/des_hex.h"
#include "client/identity/jiami.h"
#include "client/identity/mac_address.h"
#include "client/identity/random_source.h"
#include "client/identity/time_text.h"

namespace kv {

namespace {

std::string assemble(const std::string& address, std::chrono::system_clock::time_point now) {
    // Ten letters are drawn once: the first two open the inner text and all ten open the wrapped
    // one, so both texts share those two letters before enciphering.
    char letters[10];
    for (char& letter : letters)
        letter = randomLetter();

    std::string inner(letters, 2);
    inner += "zx,";
    inner += address;
    inner += ',';
    inner += timeText(now);

    std::string wrapped(letters, sizeof letters);
    wrapped += ',';
    wrapped += desEncryptHex(inner, kClientTokenKey);
    return desEncryptHex(jiami(wrapped), kClientTokenKey);
}

} // namespace

std::string buildClientToken() { return assemble(getMacAddress(), std::chrono::system_clock::now()); }

std::string buildClientToken(const ClientTokenSources& sources) {
    const std::string address = sources.hardwareAddressText ? sources.hardwareAddressText() : getMacAddress();
    const auto now = sources.clock ? sources.clock() : std::chrono::system_clock::now();
    return assemble(address, now);
}

std::string clientTokenHeaderLine(std::string_view token) {
    std::string line(kClientTokenHeader);
    line += ':';
    line += token;
    return line;
}

} // namespace kv
