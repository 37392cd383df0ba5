#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/file_version.h"
#include "updater/core/crash_safe_install.h"

namespace kv::updater {

inline constexpr const char* kPackageFileName = "update.zip";
// The client's program file in the installation folder.
#ifdef _WIN32
inline constexpr const char* kClientFileName = "kelvara.exe";
#else
inline constexpr const char* kClientFileName = "kelvara";
#endif

// Why an installation did not happen. Each kind has its own message for the user.
enum class InstallProblem {
    None,
    Failed,        // the package could not be read or put in place
    UserData,      // the package or the removal list touches the user's files
                   // (settings, upload history) or leaves the installation folder
    ClientVersion, // the package's client lacks the version the update promised
    OlderClient,   // the package's client is older than the installed one
};

// Checks of a signed update, made on the package's client before anything is
// replaced. Unset: not checked.
struct InstallChecks {
    std::optional<kv::FileVersion> clientVersion;    // exactly this version
    std::optional<kv::FileVersion> installedVersion; // never older than this
};

struct InstallResult {
    InstallProblem problem = InstallProblem::Failed;
    std::string error; // detail for the user, after the message of the kind
    bool ok() const { return problem == InstallProblem::None; }
};

// The installation step: folder/update.zip extracted over folder and the
// listed names removed, all or nothing; the package itself goes too.
InstallResult installPackage(const std::string& folder, std::vector<std::string> removeList,
                             const InstallChecks& checks = {},
                             const std::function<void()>& pump = {});

// For the updater's start: undoes an installation that a killed run left
// part-way and removes a package file left by an earlier run.
InstallResult recoverAtStart(const std::string& folder);

} // namespace kv::updater
