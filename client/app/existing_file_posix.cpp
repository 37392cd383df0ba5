/*
 * POSIX isExistingFile: the error_code overloads keep filesystem errors from throwing.
 */
#include "client/app/hand_off.h"

#include <filesystem>

namespace kv::app {

bool isExistingFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}

} // namespace kv::app
