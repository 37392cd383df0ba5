/*
 * Only the constructor, which passes the owner to QAction as parent.
 */
#include "client/ui/tmenu_item_extended.h"

TMenuItemExtended::TMenuItemExtended(QObject* owner) : QAction(owner) {}
