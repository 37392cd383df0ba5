#pragma once
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class TChromium;

// What a browser tab was opened as: a site tab (the server tab counts as one)
// or a tab for a page's new window.
enum class TabKind { Site, Popup };

// One page of pgcMain: a name (empty for popup tabs), the Tag of the tab
// convention (1 server, 2 site with automatic upload, -1 other site; popup tabs
// inherit their opener's), and the browser views it holds, each filling it.
class TabSheet : public QWidget {
    Q_OBJECT
public:
    TabSheet(const QString& name, int tag, QWidget* parent = nullptr);

    QString name() const { return objectName(); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // A popup tab that never showed a page of its own exists only for what
    // its navigation became: a download. Such a tab goes with its download;
    // any other tab keeps the site and the search the user was on.
    void setPopup(bool popup) { popup_ = popup; }
    void setShowedPage() { showedPage_ = true; }
    bool existsForDownloadOnly() const { return popup_ && !showedPage_; }

    // Puts a view on the sheet, filling it and following its size.
    void addView(TChromium* view);
    QList<TChromium*> browserViews() const;
    // Takes every view off the sheet and destroys it once control returns to
    // the event loop (a view may be raising the event that led here). Returns
    // them, so the caller can detach their events first.
    QList<TChromium*> releaseViews();

    // Called when the keyboard focus moves from this sheet (or a control on it)
    // to a control outside it in the same window. Focus that leaves the window
    // altogether does not count.
    using ExitHandler = std::function<void(TabSheet*)>;
    void setOnExit(ExitHandler handler);

private:
    void focusChanged(QWidget* old, QWidget* now);

    int tag_;
    bool popup_ = false;
    bool showedPage_ = false;
    ExitHandler onExit_;
};
