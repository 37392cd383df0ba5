#include "common/platform/file_version.h"

// The version record of the program file; the updater compares it with the
// version the update host offers.
KV_EMBED_FILE_VERSION(2, 0, 0, 0);
