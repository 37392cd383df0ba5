#include "client/history/sha256_file.h"

#include "client/history/history_error.h"
#include "common/text/hex_text.h"
#include "common/platform/win32_util.h"

#include <nettle/sha2.h>
#include <vector>
#include <windows.h>

namespace kv::history {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;

[[noreturn]] void cannotRead(const std::string& path, DWORD error) {
    throw FileHashError("无法读取文件 " + path + "：" + win32::systemMessage(error));
}

} // namespace

std::string sha256File(const std::string& path) {
    // The type is checked on the open handle, so nothing can swap the file
    // between the check and the read; a pipe or device is no file to hash.
    const HANDLE opened =
        CreateFileW(win32::widePathFromUtf8(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        cannotRead(path, GetLastError());
    const win32::Handle file(opened);
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        throw FileHashError("不是普通文件，无法读取：" + path);

    sha256_ctx context;
    sha256_init(&context);
    std::vector<uint8_t> block(kBlockSize);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr))
            cannotRead(path, GetLastError());
        if (got == 0)
            break;
        sha256_update(&context, got, block.data());
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return kv::lowerHex({reinterpret_cast<const char*>(digest), sizeof digest});
}

} // namespace kv::history
