/*
 * Builds the updater's failure texts for the user. Each function picks a fixed sentence for a
 * refusal, transfer, installation, recovery or client-start problem, then passes it through
 * withDetail, which adds the detail after a blank line. Transfer and installation problems that
 * amount to refusals go through refusalMessage, so they read the same as refusals found while
 * checking.
 */
#include "updater/update_messages.h"

namespace kv::updater {

// An empty detail leaves the sentence alone. Otherwise the detail is decoded with the locale's
// 8-bit codec, so system text in that encoding shows correctly. Going through c_str cuts the
// detail at its first NUL byte.
QString withDetail(const QString& sentence, const std::string& detail) {
    if (detail.empty())
        return sentence;
    return sentence + QStringLiteral("\n\n") + QString::fromLocal8Bit(detail.c_str());
}

// Refusal::None gives an empty sentence. The result is then only the detail, or an empty string
// when the detail is empty too.
QString refusalMessage(Refusal refusal, const std::string& detail) {
    QString sentence;
    switch (refusal) {
    case Refusal::Signature:
        sentence = QStringLiteral("升级信息没有有效的签名，已拒绝本次更新！");
        break;
    case Refusal::Incomplete:
        sentence = QStringLiteral("升级信息不完整，已拒绝本次更新！");
        break;
    case Refusal::Product:
        sentence = QStringLiteral("升级信息不属于本产品，已拒绝本次更新！");
        break;
    case Refusal::Expired:
        sentence = QStringLiteral("升级信息已过期，已拒绝本次更新！");
        break;
    case Refusal::ExpiredNotice:
        sentence = QStringLiteral("升级信息已过期，暂时无法检查更新。客户端将照常启动。");
        break;
    case Refusal::OlderVersion:
        sentence = QStringLiteral("升级包的版本低于已安装的版本，已拒绝本次更新！");
        break;
    case Refusal::SizeOrHash:
        sentence = QStringLiteral("升级包的大小或校验值与升级信息不符，已拒绝本次更新！");
        break;
    case Refusal::ClientVersion:
        sentence = QStringLiteral("升级包中客户端的版本与升级信息不符，已拒绝本次更新！");
        break;
    case Refusal::UserData:
        sentence = QStringLiteral("升级内容会改动用户数据或安装文件夹以外的文件，已拒绝本次更新！");
        break;
    case Refusal::None:
        break;
    }
    return withDetail(sentence, detail);
}

// Write failures say whether the disk ran full, using spaceRanOut. A size or hash mismatch is
// worded as a refusal. Every other result, including ones not listed here, is shown as a network
// problem with the error as detail.
QString transferFailureMessage(const TransferOutcome& outcome) {
    switch (outcome.result) {
    case TransferResult::Write:
        return withDetail(outcome.spaceRanOut ? QStringLiteral("磁盘空间不足，升级包无法保存！")
                                              : QStringLiteral("升级包无法保存！"),
                          outcome.error);
    case TransferResult::TooLarge:
        return withDetail(QStringLiteral("升级包过大，已停止下载！"), outcome.error);
    case TransferResult::SizeOrHash:
        return refusalMessage(Refusal::SizeOrHash, outcome.error);
    default:
        return withDetail(QStringLiteral("请检查网络！"), outcome.error);
    }
}

// Three problems map to refusal sentences. Any other problem gets the general installation-failure
// sentence, with the installer's error as detail.
QString installFailureMessage(const InstallResult& result) {
    switch (result.problem) {
    case InstallProblem::UserData:
        return refusalMessage(Refusal::UserData, result.error);
    case InstallProblem::ClientVersion:
        return refusalMessage(Refusal::ClientVersion, result.error);
    case InstallProblem::OlderClient:
        return refusalMessage(Refusal::OlderVersion, result.error);
    default:
        return withDetail(QStringLiteral("升级包安装失败，原有文件未作改动！"), result.error);
    }
}

QString recoveryFailureMessage(const std::string& detail) {
    return withDetail(QStringLiteral("上次中断的升级无法撤销！"), detail);
}

// The client's path is the detail line, so the user sees which program could not be started.
QString clientStartFailureMessage(const std::string& clientPath) {
    return withDetail(QStringLiteral("无法启动客户端程序！"), clientPath);
}

} // namespace kv::updater
