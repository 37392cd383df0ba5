#pragma once
#include <QWebEnginePage>

class TChromium;

namespace kv::browser {

// The page of one TChromium. It knows its view so that engine events that name
// only a page (downloads) find their way back, keeps the engine's console
// messages out of the client's output, and never carries out "view source".
class ChromiumPage : public QWebEnginePage {
    Q_OBJECT
public:
    ChromiumPage(QWebEngineProfile* profile, TChromium* owner);

    TChromium* owner() const { return owner_; }
    void forgetOwner() { owner_ = nullptr; }

    void triggerAction(WebAction action, bool checked = false) override;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

private:
    TChromium* owner_;
};

} // namespace kv::browser
