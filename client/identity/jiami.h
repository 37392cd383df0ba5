#pragma once
#include <string>
#include <string_view>

namespace kv {

// The token's scrambling routine: Base64, the character mapping, the swap step,
// the rearrangement and the digest insertions, in that order. The text is never
// empty. Draws random digits from the calling thread's random source.
std::string jiami(std::string_view text);

// The single steps, in order of use; positions are counted from 1 in the
// comments below, as in the format's description.

// Digits go 16 codes down (0 becomes a blank), "?" to "Z" go 32 up (to small
// letters) followed by one random digit, a to f go 6 down ("a" becomes "[");
// everything else is copied.
std::string jiamiMap(std::string_view base64);

// Walks the text; at a non-digit c whose second neighbour (only while that one
// lies before the last two positions) is a digit, writes the neighbour after c
// first, then c, then the digit, and goes on after the three.
std::string jiamiSwap(std::string_view mapped);

// S[1..5], then S[L-5], then the rest from S[6]; trailing "=" are dropped and
// replaced by parity marks of S[1] (":" even, ";" odd; only for "==") and of
// S[2] ("." even, "/" odd).
std::string jiamiRearrange(std::string_view swapped);

// A[1..10], digest digits 16-17, A[11..20], digest digits 6-7, A[21..], where the
// digest is the lower-case MD5 text of A.
std::string jiamiInsertDigest(std::string_view rearranged);

} // namespace kv
