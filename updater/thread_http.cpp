#include "updater/thread_http.h"

#include <thread>

#include "updater/core/package_transfer.h"
#include "updater/message_box.h"
#include "updater/tform1.h"
#include "updater/update_messages.h"

namespace kv::updater {

void WorkerLink::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    form_ = nullptr;
    abandoned_ = true;
}

void WorkerLink::begin(std::int64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (form_)
        form_->IdHTTP1WorkBegin(total); // throws for a total of 0: the fetch fails
}

void WorkerLink::progress(std::int64_t received) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (form_)
        form_->IdHTTP1Work(received);
}

void WorkerLink::end(const TransferOutcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!form_)
        return;
    form_->recordTransfer(outcome);
    form_->IdHTTP1WorkEnd();
}

void WorkerLink::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (form_)
        // Queued to the window's thread; dropped if the window goes first.
        QMetaObject::invokeMethod(form_, &TForm1::wakeUp, Qt::QueuedConnection);
}

TThreadHttp::TThreadHttp(std::string u, std::string packagePath, std::shared_ptr<WorkerLink> link,
                         TransferLimits limits)
    : url(std::move(u)), packagePath_(std::move(packagePath)), link_(std::move(link)),
      limits_(std::move(limits)) {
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
    bool ended = false;
    notify.end = [this, &ended](const TransferOutcome& outcome) {
        ended = true;
        link_->end(outcome);
    };
    notify.abandoned = [this] { return link_->abandoned(); };
    const TransferOutcome outcome = transferPackage(url, packagePath_, notify, limits_);
    // A transfer that ended is reported by the window's installation step,
    // in one message; one that never started is reported here, and the
    // window waits in its download view for a cancel.
    if (ended || outcome.ok() || outcome.result == TransferResult::Abandoned || link_->abandoned())
        return;
    const QString text = outcome.result == TransferResult::Write
                             ? transferFailureMessage(outcome)
                             : QStringLiteral("请检查网络！");
    MessageBox::showFromWorker(QStringLiteral("提示"), text, MessageBox::Icon::Information);
}

} // namespace kv::updater
