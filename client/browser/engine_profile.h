#pragma once

class QWebEngineProfile;

namespace kv::browser {

// The one profile every view shares: off the record (cookies and cache live in
// memory for the run only), Accept-Language "zh-CN". Created on the first call,
// which is what starts the engine; a run that never creates a view never starts it.
QWebEngineProfile* sharedProfile();

// Whether sharedProfile() has been called in this process.
bool engineStarted();

} // namespace kv::browser
