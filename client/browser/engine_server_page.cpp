#include "client/browser/engine_server_page.h"

#include "client/browser/tchromium.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEngineScript>

#include <algorithm>
#include <memory>

namespace {

// A JavaScript string literal of the text.
QString jsString(const QString& text) {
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

namespace {

// The body reaches the page in pieces, each as Base64 in a script of its own,
// sent once the page has taken the one before: one script holding a whole
// resume would cost several times the file in memory and stall the window
// while the engine copies it. The pieces wait in the isolated world's global
// object, which page scripts cannot see, under the record's frame name.
const char* const kBeginUpload = R"JS(
(function (name) {
  if (!kvFindFrame(window, name)) return false;
  window.kvUploads = window.kvUploads || {};
  window.kvUploads[name] = [];
  return true;
})(%1);
)JS";

const char* const kUploadPiece = R"JS(
(function (name, encoded) {
  var parts = window.kvUploads && window.kvUploads[name];
  if (!parts) return false;
  var raw = atob(encoded);
  var bytes = new Uint8Array(raw.length);
  for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  parts.push(bytes);
  return true;
})(%1, "%2");
)JS";

// Posts the pieces with the user's login state and shows the answer in the
// record's frame as plain text, where the next tick reads it like any
// document the frame has loaded. Only to the page's own origin: a page that
// has been taken elsewhere since the upload was decided sends nothing.
const char* const kSendUpload = R"JS(
(function (name, address, contentType) {
  var parts = window.kvUploads && window.kvUploads[name];
  if (window.kvUploads) delete window.kvUploads[name];
  if (!parts || !kvFindFrame(window, name)) return false;
  if (new URL(address, location.href).origin !== location.origin) return false;
  function show(text) {
    var frame = kvFindFrame(window, name);
    if (frame) frame.location.href = URL.createObjectURL(new Blob([text], {type: "text/plain"}));
  }
  fetch(address, {method: "POST", credentials: "include",
                  headers: {"Content-Type": contentType}, body: new Blob(parts)})
    .then(function (response) { return response.text(); })
    .then(show, function (error) { show(String(error)); });
  return true;
})(%1, %2, %3);
)JS";

constexpr std::size_t kPieceBytes = 1 << 20;

struct Transfer {
    QPointer<TChromium> view;
    QString name;
    std::string body;
    std::size_t offset = 0;
    QString sendScript;
    std::function<void(bool)> done;

    // Takes the page's answer to the last script and sends the next one.
    static void step(const std::shared_ptr<Transfer>& self, const QVariant& accepted) {
        if (!self->view)
            return;
        if (!accepted.toBool()) {
            std::string().swap(self->body);
            return self->done(false);
        }
        if (self->offset >= self->body.size()) {
            std::string().swap(self->body);
            auto done = self->done;
            self->view->runScript(self->sendScript, QWebEngineScript::ApplicationWorld,
                                  [done](const QVariant& sent) { done(sent.toBool()); });
            return;
        }
        const std::size_t size = std::min(kPieceBytes, self->body.size() - self->offset);
        const QByteArray piece =
            QByteArray::fromRawData(self->body.data() + self->offset, qsizetype(size)).toBase64();
        self->offset += size;
        self->view->runScript(QString::fromLatin1(kUploadPiece).arg(self->name, QLatin1String(piece)),
                              QWebEngineScript::ApplicationWorld,
                              [self](const QVariant& result) { step(self, result); });
    }
};

} // namespace

void EngineServerPage::loadRequestIntoFrame(const std::string& frameName, const std::string& address,
                                            const std::string& contentType, std::string body,
                                            std::function<void(bool)> done) {
    if (!view_)
        return;
    auto transfer = std::make_shared<Transfer>();
    transfer->view = view_;
    transfer->name = jsString(frameName);
    transfer->body = std::move(body);
    transfer->done = std::move(done);
    transfer->sendScript = withFinder(
        QString::fromLatin1(kSendUpload).arg(transfer->name, jsString(address), jsString(contentType)));
    view_->runScript(withFinder(QString::fromLatin1(kBeginUpload).arg(transfer->name)),
                     QWebEngineScript::ApplicationWorld,
                     [transfer](const QVariant& result) { Transfer::step(transfer, result); });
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
    view_->runScript(code, QWebEngineScript::ApplicationWorld, [done](const QVariant& result) {
        if (result.typeId() == QMetaType::QString)
            done(result.toString().toStdU16String());
    });
}

void EngineServerPage::waitProcessMessages(int milliseconds, std::function<void()> done) {
    if (!view_)
        return;
    QTimer::singleShot(milliseconds, view_.data(), [done] { done(); });
}
