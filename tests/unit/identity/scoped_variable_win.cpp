#include "tests/unit/identity/scoped_variable.h"

#include <stdexcept>
#include <stdlib.h>

namespace kv::test {

// _putenv_s changes the C runtime's copy, which std::getenv reads, and the
// process environment, which libcurl reads for its proxy settings.
void setVariable(const std::string& name, const std::optional<std::string>& value) {
    if (_putenv_s(name.c_str(), value ? value->c_str() : "") != 0)
        throw std::runtime_error("cannot set " + name);
}

} // namespace kv::test
