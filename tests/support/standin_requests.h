#pragma once
#include "tests/support/standin_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The stand-in's record of requests, read with Qt (GUI tests).
namespace kv::test {

// Every recorded request to path, oldest first (method, path, headers, cookies,
// body in Base64).
inline QJsonArray requestsTo(const StandinServer& server, const QString& path) {
    QJsonArray result;
    for (const auto& r :
         QJsonDocument::fromJson(QByteArray::fromStdString(server.requestsJson())).array())
        if (r.toObject()["path"].toString() == path)
            result.append(r);
    return result;
}

// A header of one recorded request; empty when absent.
inline QString requestHeader(const QJsonObject& request, const QString& name) {
    for (const auto& h : request["headers"].toArray())
        if (h.toArray()[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray()[1].toString();
    return {};
}

// The host every recorded request to path asked for (its Host header): through
// the stand-in as proxy, the name the client meant to reach.
inline QStringList requestHosts(const StandinServer& server, const QString& path) {
    QStringList hosts;
    for (const auto& request : requestsTo(server, path))
        hosts << requestHeader(request.toObject(), QStringLiteral("Host"));
    return hosts;
}

} // namespace kv::test
