#include "common/net/system_proxy.h"

namespace kv::net::detail {

// Windows keeps its proxy in the system's own settings, which the engine and
// the system's HTTP stack read themselves; only the environment is added here.
std::optional<std::string> readGsettingsListing() { return std::nullopt; }

} // namespace kv::net::detail
