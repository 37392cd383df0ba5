/*
 * Derives the program's folder from its path, and splits a command line into arguments by the
 * Windows rules the header describes. Quotes and backslashes are handled in one pass per argument.
 */
#include "common/platform/process.h"

namespace kv {

std::string executableFolder() {
    const std::string path = executablePath();
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("\\/");
    const char* here = ".\\";
#else
    const std::size_t slash = path.rfind('/');
    const char* here = "./";
#endif
    // "/opt/app/bin/client" gives "/opt/app/bin/"; a path with no separator gives the current
    // folder.
    return slash == std::string::npos ? std::string(here) : path.substr(0, slash + 1);
}

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            return args;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes count only before a quote. Three and then a quote give one backslash
                // and a literal quote; two give one backslash, and the quote still toggles
                // quoting.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        // A quoted empty text, as "", still yields an empty argument.
        args.push_back(std::move(arg));
    }
}

} // namespace kv
