#include "client/identity/random_source.h"

#include <random>

namespace kv {

namespace {

thread_local RandomSource* installed = nullptr;

// The thread's own generator, in trivially destructible thread-locals only:
// with mingw-w64, a thread-local object's destructor can run after the
// thread's storage is freed, and a virtual one then writes into freed memory.
thread_local std::mt19937 engine;
thread_local bool seeded = false;

int ownBelow(int bound) {
    if (!seeded) {
        engine.seed(std::random_device{}());
        seeded = true;
    }
    return std::uniform_int_distribution<int>(0, bound - 1)(engine);
}

} // namespace

int randomBelow(int bound) {
    return installed ? installed->below(bound) : ownBelow(bound);
}

char randomLetter() {
    return static_cast<char>(97 + randomBelow(27));
}

char randomDigit() {
    return static_cast<char>('0' + randomBelow(10));
}

ScopedRandomSource::ScopedRandomSource(RandomSource& source) : previous_(installed) {
    installed = &source;
}

ScopedRandomSource::~ScopedRandomSource() {
    installed = previous_;
}

} // namespace kv
