/*
 * Gives the upload code a page over a TChromium view: each call builds a JavaScript snippet, most
 * of them prefixed with the frame finder and run in the application world, and hands the script's
 * result to a callback. Texts reach the script as JSON-escaped literals and the request body as
 * base64, so no value can end a literal early. Once the view is gone, the calls with callbacks
 * return without calling them and mainFrameUrl gives an empty string.
 */
#include "client/upload/engine_server_page.h"

#include "client/browser/tchromium.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEngineScript>

namespace {

// A JavaScript string literal of the text.
QString jsString(const QString& text) {
    // Serialising a one-element array gives the escaped, quoted string inside brackets, and mid
    // drops the first and last character: for the text a"b the JSON is ["a\"b"] and the result is
    // "a\"b", a JavaScript string literal.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString jsString(const std::string& text) { return jsString(QString::fromStdString(text)); }

// Finds a frame by name at any depth of the page. A cross-origin frame hides
// its name but is still reachable through its parent's named access.
const char* const kFindFrame = R"JS(
function kvFindFrame(w, n) {
  try { var d = w[n]; if (d && d.window === d && d !== w) return d; } catch (e) {}
  var count = 0;
  try { count = w.length; } catch (e) {}
  for (var i = 0; i < count; i++) {
    var c = w[i];
    try { if (c.name === n) return c; } catch (e) {}
    var r = kvFindFrame(c, n);
    if (r) return r;
  }
  return null;
}
)JS";

QString withFinder(const QString& body) { return QString::fromLatin1(kFindFrame) + body; }

} // namespace

EngineServerPage::EngineServerPage(TChromium* view) : view_(view) {}

// done gets true only when the script's result converts to true; any other result gives false.
void EngineServerPage::findFrame(const std::string& name, std::function<void(bool)> done) {
    if (!view_)
        return;
    const QString code = withFinder(QStringLiteral("kvFindFrame(window, %1) !== null;").arg(jsString(name)));
    view_->runScript(code, QWebEngineScript::ApplicationWorld,
                     [done](const QVariant& result) { done(result.toBool()); });
}

std::string EngineServerPage::mainFrameUrl() const {
    return view_ ? view_->url().toString().toStdString() : std::string();
}

void EngineServerPage::runScript(const std::string& code) {
    if (view_)
        view_->runScript(QString::fromStdString(code), nullptr);
}

// done reports whether the frame was found and the request started, not the server's answer, which
// arrives later as the frame's document. The four values go in through one multi-argument arg
// call, which fills every marker in a single pass, so a %2 inside the frame name is not replaced
// again.
void EngineServerPage::loadRequestIntoFrame(const std::string& frameName, const std::string& address,
                                            const std::string& contentType, std::string body,
                                            std::function<void(bool)> done) {
    if (!view_)
        return;
    // The answer is shown in the record's frame as plain text, where the next
    // tick reads it like any document the frame has loaded.
    const QString code = withFinder(QStringLiteral(R"JS(
(function (name, address, contentType, encoded) {
  if (!kvFindFrame(window, name)) return false;
  var raw = atob(encoded);
  var bytes = new Uint8Array(raw.length);
  for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  function show(text) {
    var frame = kvFindFrame(window, name);
    if (frame) frame.location.href = URL.createObjectURL(new Blob([text], {type: "text/plain"}));
  }
  fetch(address, {method: "POST", credentials: "include",
                  headers: {"Content-Type": contentType}, body: bytes})
    .then(function (response) { return response.text(); })
    .then(show, function (error) { show(String(error)); });
  return true;
})(%1, %2, %3, "%4");
)JS")
                                        .arg(jsString(frameName), jsString(address), jsString(contentType),
                                             QString::fromLatin1(QByteArray::fromStdString(body).toBase64())));
    // The body already sits in the script as base64, so its own bytes are released now rather than
    // held while the script runs.
    body.clear();
    body.shrink_to_fit();
    view_->runScript(code, QWebEngineScript::ApplicationWorld,
                     [done](const QVariant& result) { done(result.toBool()); });
}

void EngineServerPage::frameSource(const std::string& frameName,
                                   std::function<void(const std::u16string&)> done) {
    if (!view_)
        return;
    const QString code = withFinder(QStringLiteral(R"JS(
(function (name) {
  var frame = kvFindFrame(window, name);
  if (!frame) return null;
  try { return frame.document.documentElement.outerHTML; } catch (e) { return null; }
})(%1);
)JS")
                                        .arg(jsString(frameName)));
    // A missing frame, or one whose document throws on access because it is cross-origin, yields
    // null, and then done is never called.
    view_->runScript(code, QWebEngineScript::ApplicationWorld, [done](const QVariant& result) {
        if (result.typeId() == QMetaType::QString)
            done(result.toString().toStdU16String());
    });
}

void EngineServerPage::waitProcessMessages(int milliseconds, std::function<void()> done) {
    if (!view_)
        return;
    // The view is the timer's context, so if the view is destroyed before the delay ends, done is
    // not called.
    QTimer::singleShot(milliseconds, view_.data(), [done] { done(); });
}
