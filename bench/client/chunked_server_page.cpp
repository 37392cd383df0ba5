/*
 * Sends an upload body to the page in Base64 pieces, one script per piece, then has the page post
 * the joined pieces with fetch and show the reply text in a named frame. Every other page call
 * passes straight to an EngineServerPage. loadRequestIntoFrame first runs a begin script that
 * checks for the frame and creates the piece array. Each script's result drives one step, which
 * reports failure, sends the next piece, or, once every byte is out, runs the send script. A
 * shared Transfer holds the body, the offset, the send script and the callback.
 */
#include "bench/client/chunked_server_page.h"

#include "client/browser/tchromium.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineScript>

#include <algorithm>
#include <memory>

namespace kv::bench {

namespace {

// Wraps the text in a one-element JSON array and strips the brackets, leaving a quoted, escaped
// JavaScript string literal: a"b becomes ["a\"b"], then "a\"b".
QString jsString(const std::string& text) {
    const QByteArray json =
        QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The engine adapter's frame finder, unchanged.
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

// The pieces wait in the isolated world's own global object, which page
// scripts cannot see; a navigation in between drops them and the next piece
// then reports failure.
const char* const kBegin = "(function (name) { if (!kvFindFrame(window, name)) return false;"
                           " window.kvUploadParts = []; return true; })(%1);";
// %1 sits inside quotes unescaped, which works because Base64 text holds only letters, digits,
// '+', '/' and '='.
const char* const kPiece = "(function (encoded) { if (!window.kvUploadParts) return false;"
                           " var raw = atob(encoded); var bytes = new Uint8Array(raw.length);"
                           " for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);"
                           " window.kvUploadParts.push(bytes); return true; })(\"%1\");";
// Deleting the array means any later piece finds no array and fails. The script returns true once
// fetch has started, not when the reply arrives; the reply or error text is shown in the frame as
// a blob URL.
const char* const kSend = R"JS(
(function (name, address, contentType) {
  var parts = window.kvUploadParts;
  delete window.kvUploadParts;
  if (!parts || !kvFindFrame(window, name)) return false;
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

// Shared by every step of one upload; offset counts the body bytes already sent as pieces.
struct Transfer {
    std::string body;
    std::size_t offset = 0;
    QString sendScript;
    std::function<void(bool)> done;
};

} // namespace

// A chunk size of 0 becomes 1 so that each step still advances the offset.
ChunkedServerPage::ChunkedServerPage(TChromium* view, std::size_t chunkBytes)
    : engine_(view), view_(view), chunkBytes_(chunkBytes ? chunkBytes : 1) {}

void ChunkedServerPage::findFrame(const std::string& name, std::function<void(bool)> done) {
    engine_.findFrame(name, std::move(done));
}

std::string ChunkedServerPage::mainFrameUrl() const { return engine_.mainFrameUrl(); }

void ChunkedServerPage::runScript(const std::string& code) { engine_.runScript(code); }

void ChunkedServerPage::frameSource(const std::string& frameName,
                                    std::function<void(const std::u16string&)> done) {
    engine_.frameSource(frameName, std::move(done));
}

void ChunkedServerPage::waitProcessMessages(int milliseconds, std::function<void()> done) {
    engine_.waitProcessMessages(milliseconds, std::move(done));
}

void ChunkedServerPage::loadRequestIntoFrame(const std::string& frameName, const std::string& address,
                                             const std::string& contentType, std::string body,
                                             std::function<void(bool)> done) {
    // With no view, or one already destroyed (view_ is a QPointer), nothing runs and done is not
    // called.
    if (!view_)
        return;
    auto transfer = std::make_shared<Transfer>();
    transfer->body = std::move(body);
    transfer->done = std::move(done);
    // Built before the first piece and carrying its own copy of kvFindFrame, so the final step
    // only has to run it.
    transfer->sendScript = QString::fromLatin1(kFindFrame) +
                           QString::fromLatin1(kSend).arg(jsString(frameName), jsString(address),
                                                          jsString(contentType));
    const QPointer<TChromium> view = view_;
    const std::size_t chunk = chunkBytes_;
    // Each piece goes once the page has taken the one before, so at most one
    // piece's script is in flight and the event loop runs in between. The step
    // holds itself only weakly; the script callback in flight keeps it alive.
    using Step = std::function<void(const QVariant&)>;
    // The step lives in a shared_ptr and sees itself only through a weak_ptr, so it forms no
    // cycle; the callbacks handed to runScript own it.
    auto step = std::make_shared<Step>();
    *step = [transfer, view, chunk, weakStep = std::weak_ptr<Step>(step)](const QVariant& result) {
        const std::shared_ptr<Step> self = weakStep.lock();
        if (!view || !self)
            return;
        // A false result comes from the begin script when the frame is missing, or from a piece
        // when the array is gone. The body is freed and the upload reports failure.
        if (!result.toBool()) {
            std::string().swap(transfer->body);
            return transfer->done(false);
        }
        // Every piece is in the page, so the body is freed before the send script runs; done
        // receives the send script's boolean. An empty body reaches this branch on the first step
        // and posts an empty Blob.
        if (transfer->offset >= transfer->body.size()) {
            std::string().swap(transfer->body);
            auto done = transfer->done;
            view->runScript(transfer->sendScript, QWebEngineScript::ApplicationWorld,
                            [done](const QVariant& sent) { done(sent.toBool()); });
            return;
        }
        // With a chunk of 1000 and a 2500-byte body, the pieces are 1000, 1000 and 500 bytes; the
        // offset then equals 2500 and the next step sends.
        const std::size_t size = std::min(chunk, transfer->body.size() - transfer->offset);
        // fromRawData wraps the body's bytes without copying; only the Base64 text, about 4/3 of
        // the piece, is newly allocated.
        const QByteArray piece =
            QByteArray::fromRawData(transfer->body.data() + transfer->offset, qsizetype(size)).toBase64();
        transfer->offset += size;
        view->runScript(QString::fromLatin1(kPiece).arg(QLatin1String(piece)),
                        QWebEngineScript::ApplicationWorld, [self](const QVariant& r) { (*self)(r); });
    };
    // The begin script's boolean is the first input to the step.
    view_->runScript(QString::fromLatin1(kFindFrame) + QString::fromLatin1(kBegin).arg(jsString(frameName)),
                     QWebEngineScript::ApplicationWorld, [step](const QVariant& r) { (*step)(r); });
}

} // namespace kv::bench
