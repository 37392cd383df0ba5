#pragma once
#include "common/text/ansi.h"

#include <QString>

#include <string>

// The windows' texts and the settings file's 8-bit ANSI texts.
inline std::string toAnsi(const QString& text) { return kv::wideToAnsi(text.toStdU16String()); }

inline QString fromAnsi(const std::string& text) { return QString::fromStdU16String(kv::ansiToWide(text)); }
