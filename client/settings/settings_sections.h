#pragma once

namespace kv::settings {

// The client's only settings file, always relative to the current directory.
inline constexpr const char* kSettingsPath = "./setting.ini";

inline constexpr const char* kServerSection = "server";
inline constexpr const char* kServerHostKey = "host";
inline constexpr const char* kServerHostDefault = "http://";
inline constexpr const char* kJobUrlsSection = "JOB_URLS";
inline constexpr const char* kUploadQueueSection = "UPDLOAD_RESUMES";

} // namespace kv::settings
