#include "client/history/sha256_file.h"

#include "client/history/history_error.h"
#include "common/text/hex_text.h"

#include <cerrno>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kv::history {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;

[[noreturn]] void cannotRead(const std::string& path, int error) {
    throw FileHashError("无法读取文件 " + path + "：" + std::generic_category().message(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string sha256File(const std::string& path) {
    // O_NONBLOCK: opening a FIFO then returns at once instead of waiting for a
    // writer; the type is checked on the open descriptor, so nothing can swap
    // the file between the check and the read. Reads of a regular file ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        cannotRead(path, errno);
    Descriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        cannotRead(path, errno);
    if (!S_ISREG(info.st_mode))
        throw FileHashError("不是普通文件，无法读取：" + path);

    sha256_ctx context;
    sha256_init(&context);
    std::vector<uint8_t> block(kBlockSize);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            cannotRead(path, errno);
        }
        if (got == 0)
            break;
        sha256_update(&context, static_cast<std::size_t>(got), block.data());
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return kv::lowerHex({reinterpret_cast<const char*>(digest), sizeof digest});
}

} // namespace kv::history
