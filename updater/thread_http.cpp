#include "updater/thread_http.h"

#include <thread>

#include "updater/core/package_transfer.h"
#include "updater/message_box.h"
#include "updater/tform1.h"

namespace kv::updater {

void DownloadLink::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    form_ = nullptr;
    abandoned_ = true;
}

void DownloadLink::begin(std::int64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (form_)
        form_->IdHTTP1WorkBegin(total); // throws for a total of 0: the fetch fails
}

void DownloadLink::progress(std::int64_t received) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (form_)
        form_->IdHTTP1Work(received);
}

void DownloadLink::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (form_)
        form_->IdHTTP1WorkEnd();
}

TThreadHttp::TThreadHttp(std::string u, std::string packagePath, std::shared_ptr<DownloadLink> link)
    : url(std::move(u)), packagePath_(std::move(packagePath)), link_(std::move(link)) {
    // The fields are set before the body can run.
    std::thread([this] {
        Execute();
        delete this;
    }).detach();
}

void TThreadHttp::Execute() {
    TransferNotifications notify;
    notify.begin = [this](std::int64_t total) { link_->begin(total); };
    notify.progress = [this](std::int64_t received) { link_->progress(received); };
    notify.end = [this] { link_->end(); };
    notify.abandoned = [this] { return link_->abandoned(); };
    const TransferOutcome outcome = transferPackage(url, packagePath_, notify);
    if (!outcome.ok && !outcome.abandoned && !link_->abandoned())
        MessageBox::showFromWorker(QStringLiteral("提示"), QStringLiteral("请检查网络！"),
                                   MessageBox::Icon::Information);
}

} // namespace kv::updater
