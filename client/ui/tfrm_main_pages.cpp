// The main window's part in pages that die with their renderer process:
// loaded again with an alert, or, when a view's renderers keep dying, a
// request to restart the client.
#include "client/ui/tfrm_main.h"

#include "client/browser/tchromium.h"
#include "client/settings/settings_sections.h"
#include "client/ui/ansi_qstring.h"

#include <QDateTime>

void TfrmMain::rendererEnded(TChromium* sender, const QUrl& lastUrl) {
    // A renderer that could not be started, or three ends within a minute:
    // the engine cannot start renderers any more (its zygote is gone), so
    // loading again would only fail again.
    constexpr int kEnds = 3;
    constexpr qint64 kWindowMs = 60000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!rendererEnds_.contains(sender))
        connect(sender, &QObject::destroyed, this,
                [this, sender] { rendererEnds_.remove(sender); });
    QList<qint64>& ends = rendererEnds_[sender];
    ends.append(now);
    while (!ends.isEmpty() && now - ends.first() > kWindowMs)
        ends.removeFirst();
    TabSheet* host = hostTab(sender);
    const QString caption = host ? tabCaption(host) : QString();
    if (ends.size() >= kEnds || sender->rendererCouldNotStart()) {
        showTips(QStringLiteral("浏览器组件无法显示页面，请重新启动客户端。"), true);
        return;
    }
    if (sender == chrmZx) {
        const std::string host = storedServerHost();
        chrmZx->load(host != kv::settings::kServerHostDefault ? fromAnsi(host)
                                                              : lastUrl.toString());
    } else if (lastUrl.isValid() && !lastUrl.isEmpty()) {
        sender->load(lastUrl);
    } else {
        return; // a popup that never showed a page: nothing to bring back
    }
    showTips(QStringLiteral("页面意外终止，已重新载入：") + caption, true);
}
