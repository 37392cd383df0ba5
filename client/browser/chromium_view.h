#pragma once
#include <QWebEngineView>

class TChromium;

namespace kv::browser {

// The engine's widget inside a TChromium; hands its context menu to the owner.
class ChromiumView : public QWebEngineView {
    Q_OBJECT
public:
    explicit ChromiumView(TChromium* owner);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TChromium* owner_;
};

} // namespace kv::browser
