#include "common/net/system_proxy.h"

#include <cstdio>
#include <sys/wait.h>

namespace kv::net::detail {

std::optional<std::string> readGsettingsListing() {
    // The command line tool honours the desktop's own backend (dconf, or the
    // keyfile backend tests use) and fails quietly where GNOME's schema is not
    // installed.
    FILE* pipe = ::popen("gsettings list-recursively org.gnome.system.proxy 2>/dev/null", "r");
    if (!pipe)
        return std::nullopt;
    std::string listing;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0 && listing.size() < (1 << 16))
        listing.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0)
        return std::nullopt;
    return listing;
}

} // namespace kv::net::detail
