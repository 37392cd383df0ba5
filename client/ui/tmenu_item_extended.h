#pragma once
#include <QAction>
#include <QString>

// One job site in the submenu "人才网站列表": the site name is the item's text,
// Value its address and AutoUpload whether downloads from it are uploaded to
// the server. The main window owns it and names it "Menu" + the MD5 key text of
// the name; choosing it opens or activates the site's tab.
class TMenuItemExtended : public QAction {
    Q_OBJECT
    Q_PROPERTY(QString Value READ value WRITE setValue)
    Q_PROPERTY(bool AutoUpload READ autoUpload WRITE setAutoUpload)
public:
    explicit TMenuItemExtended(QObject* owner);

    QString value() const { return value_; }
    void setValue(const QString& value) { value_ = value; }
    bool autoUpload() const { return autoUpload_; }
    void setAutoUpload(bool autoUpload) { autoUpload_ = autoUpload; }

private:
    QString value_;
    bool autoUpload_ = false;
};
