#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv {

// One queued resume; a plain record, its states are driven by the uploader.
struct TMyUploadInfo {
    int32_t Status = 0; // 0 not started, 1 sent, 2 succeeded, -1 failed
    std::u16string FilePath;
    std::u16string ErrorText;
};

enum UploadStatus : int32_t { kNotStarted = 0, kSent = 1, kSucceeded = 2, kFailed = -1 };

// Download key → record. Putting a key again replaces its record; the key list
// is a sorted copy, so the map may change while a caller walks it.
class UploadMap {
public:
    void put(const std::string& key, TMyUploadInfo info) { records_[key] = std::move(info); }
    TMyUploadInfo* find(const std::string& key) {
        auto it = records_.find(key);
        return it == records_.end() ? nullptr : &it->second;
    }
    void remove(const std::string& key) { records_.erase(key); }
    bool empty() const { return records_.empty(); }
    std::size_t size() const { return records_.size(); }
    std::vector<std::string> keys() const {
        std::vector<std::string> list;
        list.reserve(records_.size());
        for (const auto& [key, info] : records_)
            list.push_back(key);
        return list;
    }

private:
    std::map<std::string, TMyUploadInfo> records_;
};

} // namespace kv
