#include "updater/core/percent_text.h"

#include <cmath>
#include <stdexcept>

namespace kv::updater {

std::string percentText(std::int64_t total, std::int64_t received) {
    if (total <= 0)
        throw std::domain_error("no announced length");
    // rint rounds in the default mode: to nearest, halves to even.
    const double percent = std::rint(static_cast<double>(received) * 100.0 / static_cast<double>(total));
    return std::to_string(static_cast<long long>(percent)) + "%";
}

} // namespace kv::updater
