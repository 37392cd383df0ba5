#pragma once
// A fresh folder under the system's temporary folder for one test's files.
#include <filesystem>
#include <random>
#include <string>

namespace upload_test {

inline std::filesystem::path makeTempFolder(const std::string& stem) {
    std::random_device random;
    for (;;) {
        const auto folder =
            std::filesystem::temp_directory_path() / (stem + std::to_string(random()));
        if (std::filesystem::create_directory(folder))
            return folder;
    }
}

} // namespace upload_test
