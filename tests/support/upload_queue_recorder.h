/*
 * Implements the store, desktop and road interfaces that UploadQueue calls back into, all in one
 * object that a test inspects afterwards. Every override either returns a fixed answer or appends
 * to a public vector or counter. The queue member receives this object for each of its three
 * arguments. Because queue is declared last, it is constructed after the address and every
 * recording field it could reach. Tests set writeFails and captured to steer write failures and
 * captured-file digests before driving the queue.
 */
#pragma once
#include "client/upload/upload_queue.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kv::test {

// An upload queue over no settings file, with everything it tells recorded:
// the lines written and dropped, the alerts, the timer and each step of a
// record. The server address is what the test sets.
struct UploadQueueRecorder : QueueStore, UploadDesktop, UploadRoad {
    struct Alert {
        std::u16string message;
        bool error;
    };
    struct Step {
        std::string key;
        UploadEvent event;
        std::u16string message;
        // The defaulted comparison lets a test compare steps with an expected vector in a single
        // EXPECT_EQ.
        bool operator==(const Step&) const = default;
    };

    std::string address;
    std::vector<std::string> written;
    std::vector<std::string> dropped;
    std::vector<Alert> alerts;
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::u16string>> restored; // key, path
    int timerStarts = 0;
    int timerStops = 0;
    int errorsReported = 0;
    bool writeFails = false;
    std::map<std::string, std::string> captured; // key → SHA-256 of the captured file
    // Declared after every other field, so it is initialized after them.
    UploadQueue queue{*this, *this, this};

    explicit UploadQueueRecorder(std::string serverAddress = {})
        : address(std::move(serverAddress)) {}

    // keys and path answer as an empty settings file.
    std::vector<std::string> keys() override { return {}; }
    std::string path(const std::string&) override { return {}; }
    void writeLine(const std::string& key, const std::string&) override {
        // Throws before recording, so written lists only the writes that succeeded.
        if (writeFails)
            throw std::runtime_error("Unable to write to the settings file");
        written.push_back(key);
    }
    void dropLine(const std::string& key) override { dropped.push_back(key); }
    std::string serverAddress() override { return address; }

    void showAlert(const std::u16string& message, bool error) override {
        alerts.push_back({message, error});
    }
    void reportCurrentError() override { ++errorsReported; }
    void startUploadTimer() override { ++timerStarts; }
    void stopUploadTimer() override { ++timerStops; }

    void restoreQueued(const std::string& key, const std::u16string& path) override {
        restored.emplace_back(key, path);
    }
    void recordEvent(const std::string& key, UploadEvent event,
                     const std::u16string& message) override {
        steps.push_back({key, event, message});
    }
    std::optional<std::string> capturedSha256(const std::string& key) override {
        const auto it = captured.find(key);
        // Keys a test has not put into captured answer std::nullopt.
        return it == captured.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

} // namespace kv::test
