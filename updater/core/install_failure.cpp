#include "updater/core/install_failure.h"

#include <cstring>
#include <unistd.h>

namespace kv::updater {

Fd::~Fd() {
    if (fd >= 0)
        ::close(fd);
}

std::string systemText(int error) { return std::strerror(error); }

} // namespace kv::updater
