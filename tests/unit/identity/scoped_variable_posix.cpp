#include "tests/unit/identity/scoped_variable.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kv::test {

void setVariable(const std::string& name, const std::optional<std::string>& value) {
    const int result = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    if (result != 0)
        throw std::runtime_error("cannot set " + name + ": " + std::strerror(errno));
}

} // namespace kv::test
