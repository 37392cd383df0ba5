#pragma once

namespace kv {

// Marks a milestone of the road from a double-click to the server page
// ("client: started", "updater: client started" ...) on the error output,
// with the wall-clock time in milliseconds, so that the start can be
// measured across the two programs. Silent unless the logging rule
// "kelvara.startup.info=true" is set (QT_LOGGING_RULES).
void traceStartup(const char* milestone);

} // namespace kv
