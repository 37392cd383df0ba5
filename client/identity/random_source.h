#pragma once

namespace kv {

// A source of uniformly drawn whole numbers.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A number from 0 to bound - 1; bound is at least 1.
    virtual int below(int bound) = 0;
};

// Draws from the calling thread's source: its own generator (seeded from the
// system's entropy the first time the thread draws), or the source that a
// ScopedRandomSource put in place on this thread. Threads share nothing, so
// the engine's I/O thread and the user-interface thread can draw at once.
int randomBelow(int bound);

// A random letter of a token: the character of code 97 + 0..26, that is a to z
// or "{" (27 characters).
char randomLetter();

// A random digit "0" to "9".
char randomDigit();

// Puts a source in place for the calling thread only, for its lifetime; the
// previous one comes back when it ends. The source must outlive the object.
class ScopedRandomSource {
public:
    explicit ScopedRandomSource(RandomSource& source);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

private:
    RandomSource* previous_;
};

} // namespace kv
