/*
 * Maps upload states to the labels the window shows, groups them into failures and pending ones,
 * and checks stored numbers before they become states.
 */
#include "client/history/upload_state.h"

namespace kv::history {

std::string_view stateText(UploadState state) {
    switch (state) {
    case UploadState::Queued:
        return "等待上传";
    case UploadState::WaitingLogin:
        return "等待登录";
    case UploadState::Sent:
        return "已发送";
    case UploadState::Succeeded:
        return "上传成功";
    case UploadState::Failed:
        return "上传失败";
    case UploadState::FileUnreadable:
        return "文件不存在或无法打开";
    case UploadState::DownloadOnly:
        return "仅下载";
    case UploadState::Superseded:
        return "已被新下载取代";
    }
    // Reached only for a value outside the enumerators, since the switch names each one.
    return "";
}

bool isFailure(UploadState state) {
    return state == UploadState::Failed || state == UploadState::FileUnreadable;
}

bool isPending(UploadState state) {
    return state == UploadState::Queued || state == UploadState::WaitingLogin ||
           state == UploadState::Sent;
}

std::optional<UploadState> stateFromCode(int code) {
    // Relies on the numbers running without gaps from Queued to Superseded; a state added after
    // Superseded needs this bound moved.
    if (code < static_cast<int>(UploadState::Queued) ||
        code > static_cast<int>(UploadState::Superseded))
        return std::nullopt;
    return static_cast<UploadState>(code);
}

} // namespace kv::history
