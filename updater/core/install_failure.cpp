/*
 * Gives the C library's message text for an errno value.
 */
#include "updater/core/install_failure.h"

#include <cstring>

namespace kv::updater {

std::string systemText(int error) {
    return std::strerror(error);
}

} // namespace kv::updater
