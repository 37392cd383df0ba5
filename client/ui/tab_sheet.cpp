#include "client/ui/tab_sheet.h"

#include "client/browser/tchromium.h"

#include <QApplication>
#include <QVBoxLayout>

TabSheet::TabSheet(const QString& name, int tag, QWidget* parent) : QWidget(parent), tag_(tag) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void TabSheet::addView(TChromium* view) {
    view->setParent(this);
    layout()->addWidget(view);
}

QList<TChromium*> TabSheet::browserViews() const {
    return findChildren<TChromium*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<TChromium*> TabSheet::releaseViews() {
    const QList<TChromium*> views = browserViews();
    // Kept, hidden, by the window until deleted: should the client end before
    // the event loop runs again, the window still takes the view (and its
    // page) with it, before the engine's profile goes.
    QWidget* keeper = window() != this ? window() : nullptr;
    for (TChromium* view : views) {
        layout()->removeWidget(view);
        view->hide();
        view->setParent(keeper);
        view->deleteLater();
    }
    return views;
}

void TabSheet::setOnExit(ExitHandler handler) {
    if (!onExit_ && handler)
        connect(qApp, &QApplication::focusChanged, this, &TabSheet::focusChanged);
    onExit_ = std::move(handler);
}

void TabSheet::focusChanged(QWidget* old, QWidget* now) {
    if (!onExit_ || !old || !now || now->window() != window())
        return;
    const bool wasInside = old == this || isAncestorOf(old);
    const bool isInside = now == this || isAncestorOf(now);
    if (wasInside && !isInside)
        onExit_(this);
}
