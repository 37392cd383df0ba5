#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kv::fuzz {

// Takes the fuzzer's bytes apart: small numbers from the front, texts ended by
// a zero byte, and whatever is left as one last text.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }

    uint8_t byte() {
        if (rest_.empty())
            return 0;
        const uint8_t b = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }

    uint16_t word() { return uint16_t(byte() | byte() << 8); }

    std::string text() {
        const std::size_t end = rest_.find('\0');
        std::string piece(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return piece;
    }

    std::string remainder() {
        std::string all(rest_);
        rest_ = {};
        return all;
    }

private:
    std::string_view rest_;
};

} // namespace kv::fuzz

// A broken property: says which one, then crashes so the fuzzer keeps the input.
#define KV_FUZZ_REQUIRE(condition)                                                        \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)
