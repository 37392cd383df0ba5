#pragma once
#include <QString>

namespace kv::history {

// Opens a file, or shows a folder, with the desktop's own program: through
// the desktop portal (org.freedesktop.portal.OpenURI) where the session runs
// one, else as QDesktopServices does (xdg-open and the like). False when
// nothing could take it.
bool openWithDesktop(const QString& path);

// The Chinese message for a file or folder that nothing could open.
QString nothingOpensText(const QString& path, bool folder);

} // namespace kv::history
