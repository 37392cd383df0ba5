#pragma once
#include <QUrl>

class QWebEngineNewWindowRequest;
class TChromium;

// A page's request for a new window, as the after-created event hands it out.
// Valid only during that event. A request that no view takes is dropped: popups
// never become windows of their own.
class TPopupRequest {
public:
    explicit TPopupRequest(QWebEngineNewWindowRequest& request);

    QUrl targetUrl() const;
    bool isUserInitiated() const;

    // The view's page becomes the new window: it loads the target itself, keeps
    // the opener relation and, for a form, its posted data. The view must not
    // have loaded anything yet. Once per request.
    void openIn(TChromium* view);
    bool isOpened() const { return opened_; }

private:
    QWebEngineNewWindowRequest& request_;
    bool opened_ = false;
};
