#include "client/identity/random_source.h"

#include <random>

namespace kv {

namespace {

class ThreadGenerator final : public RandomSource {
public:
    ThreadGenerator() : engine_(std::random_device{}()) {}
    int below(int bound) override { return std::uniform_int_distribution<int>(0, bound - 1)(engine_); }

private:
    std::mt19937 engine_;
};

thread_local RandomSource* installed = nullptr;

RandomSource& current() {
    if (installed)
        return *installed;
    thread_local ThreadGenerator own;
    return own;
}

} // namespace

int randomBelow(int bound) { return current().below(bound); }

char randomLetter() { return static_cast<char>(97 + randomBelow(27)); }

char randomDigit() { return static_cast<char>('0' + randomBelow(10)); }

ScopedRandomSource::ScopedRandomSource(RandomSource& source) : previous_(installed) { installed = &source; }

ScopedRandomSource::~ScopedRandomSource() { installed = previous_; }

} // namespace kv
