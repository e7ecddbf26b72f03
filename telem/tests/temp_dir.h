// A fresh directory of the test's own under the system's temporary folder,
// made the same way on Linux and on Windows.
#pragma once

#include <filesystem>
#include <random>
#include <string>

// Returns the new directory's path, or an empty string.
inline std::string makeTempDir(const std::string& stem) {
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return "";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = base / (stem + "-" + std::to_string(random()));
        // Only the owner may look in, as mkdtemp makes it.
        if (std::filesystem::create_directory(dir, ec)) {
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            return dir.string();
        }
    }
    return "";
}
