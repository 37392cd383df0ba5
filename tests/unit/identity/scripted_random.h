#pragma once
#include "client/identity/random_source.h"

#include <vector>

namespace kv::test {

// Answers the scripted numbers in turn, then repeats the last one.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(std::vector<int> numbers) : numbers_(std::move(numbers)) {}
    int below(int bound) override {
        const int n = next_ < numbers_.size() ? numbers_[next_++] : numbers_.back();
        return n < bound ? n : bound - 1;
    }

private:
    std::vector<int> numbers_;
    std::size_t next_ = 0;
};

} // namespace kv::test
