#pragma once
#include "client/history/window/upload_history_log.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifndef _WIN32 // setrlimit: POSIX only; Windows has no file-size limit
#include <csignal>
#include <sys/resource.h>

// Files of this process cannot grow past `bytes` while the object lives: the
// kernel refuses the write as on a full disk, even for root (unlike
// permission bits). SIGXFSZ is ignored so the write fails instead of the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};
#endif

// A recorder over a history file in a fresh folder, with a clock the test
// moves, its alerts and requeues recorded.
struct HistoryLogFixture {
    QTemporaryDir dir;
    std::int64_t clock = 1'700'000'000;
    QStringList alerts;
    QList<QPair<QString, QString>> requeued; // key, path
    bool requeueSucceeds = true;
    std::unique_ptr<UploadHistoryLog> log;

    QString dbPath() const { return dir.filePath(QStringLiteral("upload_history.db")); }

    UploadHistoryLog& start() {
        log = std::make_unique<UploadHistoryLog>(dbPath());
        log->clock = [this] { return clock; };
        log->alert = [this](const QString& text) { alerts << text; };
        log->queue = &queue;
        return *log;
    }

    // The upload queue as 重新上传 reaches it.
    struct Queue : kv::ResumeQueue {
        HistoryLogFixture& f;
        explicit Queue(HistoryLogFixture& fixture) : f(fixture) {}
        bool requeue(const std::string& key, const std::u16string& path) override {
            f.requeued << qMakePair(QString::fromStdString(key), QString::fromStdU16String(path));
            return f.requeueSucceeds;
        }
    } queue{*this};

    // A file in the folder with that content; its full path.
    QString file(const QString& name, const QByteArray& content) const {
        const QString path = dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    static std::string sha256(const QByteArray& content) {
        return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString();
    }

    static std::string key(char c) { return std::string(32, c); }

    // Records a download and waits until its content is hashed.
    std::int64_t download(const QString& path, const std::string& key, bool queued = true,
                          const QString& caption = QStringLiteral("人才网（自动上传）"),
                          const QString& host = QStringLiteral("jobs.example.test")) {
        log->recordDownload({key, path, caption, host, queued});
        waitForHashes();
        std::int64_t id = 0;
        log->use([&](kv::history::HistoryStore& store) { id = store.page({}, 0, 1).at(0).id; });
        return id;
    }

    bool waitForHashes() {
        return QTest::qWaitFor([this] { return log->hashesRunning() == 0; }, 10000);
    }

    kv::history::HistoryRow row(std::int64_t id) {
        std::optional<kv::history::HistoryRow> found;
        log->use([&](kv::history::HistoryStore& store) { found = store.row(id); });
        if (!found)
            qFatal("no row %lld", static_cast<long long>(id));
        return *found;
    }

    bool hasRow(std::int64_t id) {
        bool found = false;
        log->use([&](kv::history::HistoryStore& store) { found = store.row(id).has_value(); });
        return found;
    }
};
