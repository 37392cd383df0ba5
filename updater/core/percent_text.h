#pragma once
#include <cstdint>
#include <string>

namespace kv::updater {

// received * 100 / total in floating point, rounded half to even, followed by
// "%". A total of 0 or less gives no percentage: std::domain_error.
std::string percentText(std::int64_t total, std::int64_t received);

} // namespace kv::updater
