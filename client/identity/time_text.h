#pragma once
#include <chrono>
#include <string>

namespace kv {

// The local date and time as "yyyy-mm-dd hh:nn:ss" (hours 00 to 23).
std::string timeText(std::chrono::system_clock::time_point when);

} // namespace kv
