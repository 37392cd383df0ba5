#pragma once
#include <QString>
#include <string>

#include "updater/core/installation.h"
#include "updater/core/package_transfer.h"
#include "updater/core/refusal.h"

namespace kv::updater {

// The updater's failure texts: a Chinese sentence that says what failed, then,
// on a line of its own, the detail a library or the system gave (in English).
QString withDetail(const QString& sentence, const std::string& detail);

QString refusalMessage(Refusal refusal, const std::string& detail);
// A transfer that did not bring the whole package.
QString transferFailureMessage(const TransferOutcome& outcome);
// An installation that did not happen (the package refused or not installable).
QString installFailureMessage(const InstallResult& result);
QString recoveryFailureMessage(const std::string& detail);
QString clientStartFailureMessage(const std::string& clientPath);

} // namespace kv::updater
