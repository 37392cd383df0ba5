#pragma once
#include <string>

namespace kv {

// The Windows code page of a code set name as the POSIX side names them
// ("GBK", "UTF-8", "SHIFT_JIS", "CP1252" ...); 0 for a name it does not know.
unsigned codePageOf(const std::string& codeSet);

} // namespace kv
