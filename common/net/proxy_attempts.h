#pragma once
// For programs that make their requests with libcurl (kv_net itself does not
// link it): the desktop's proxies tried in turn.
#include "common/net/system_proxy.h"

#include <curl/curl.h>
#include <string>
#include <string_view>

namespace kv::net {

// The attempt did not get through to anyone: the proxy (or, going direct,
// the host) could not be resolved or connected to. Nothing was sent.
inline bool nobodyReached(CURLcode rc) {
    return rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_PROXY ||
           rc == CURLE_PROXY;
}

// Runs attempt(proxy) ("" is direct) for each proxy the desktop names for
// url, in order, until one reaches somebody: an auto-config script may list
// several, the last often DIRECT, for when the first is down. Returns the
// last attempt's result.
template <typename Attempt>
CURLcode throughSystemProxies(std::string_view url, Attempt&& attempt) {
    CURLcode rc = CURLE_COULDNT_CONNECT;
    for (const std::string& proxy : curlProxiesFor(systemProxy(), url)) {
        rc = attempt(proxy);
        if (!nobodyReached(rc))
            break;
    }
    return rc;
}

} // namespace kv::net
