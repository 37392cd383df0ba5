/*
 * Writes a milestone with milliseconds since the epoch, under a category that passes only warnings
 * unless it is enabled.
 */
#include "common/platform/startup_trace.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace kv {

namespace {
Q_LOGGING_CATEGORY(lcStartup, "kelvara.startup", QtWarningMsg)
} // namespace

void traceStartup(const char* milestone) {
    qCInfo(lcStartup, "%lld %s", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
           milestone);
}

} // namespace kv
