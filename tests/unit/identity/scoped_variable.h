#pragma once
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace kv::test {

// Sets an environment variable of this process, or removes it (nullopt).
// Windows keeps no empty variables: there an empty value removes it too.
void setVariable(const std::string& name, const std::optional<std::string>& value);

// Sets a variable for its lifetime and then puts back what was there, so that
// a test ending part-way leaves the environment as it found it.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* previous = std::getenv(name_.c_str()))
            previous_ = previous;
        setVariable(name_, value);
    }
    ~ScopedVariable() {
        try {
            setVariable(name_, previous_);
        } catch (const std::exception& e) {
            // A destructor cannot throw; say it rather than end the whole run.
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace kv::test
