/*
 * Hands a new-window request to a view's page, at most once per request, during the after-created
 * event.
 */
#include "client/browser/tpopup_request.h"

#include "client/browser/tchromium.h"

#include <QWebEngineNewWindowRequest>

TPopupRequest::TPopupRequest(QWebEngineNewWindowRequest& request) : request_(request) {}

QUrl TPopupRequest::targetUrl() const { return request_.requestedUrl(); }

bool TPopupRequest::isUserInitiated() const { return request_.isUserInitiated(); }

void TPopupRequest::openIn(TChromium* view) {
    if (opened_ || !view)
        return;
    request_.openIn(view->page());
    // Contents taken over this way lack the view's interceptor, so the view installs it again.
    view->adoptedNewWindow();
    opened_ = true;
}
