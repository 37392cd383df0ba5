// The publisher's signing tool: makes signify keys, signs update documents
// and checks a release with the same code the keyed updater runs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/text/hex_text.h"
#include "updater/core/signed_document.h"
#include "updater/signing/signify_secret.h"

using namespace kv::updater;

namespace {

// Printed to standard error, with exit status 2, when the arguments fit none of the command shapes
// main tests. A bad option inside check ends instead as a Failure, with status 1.
constexpr const char* kUsage =
    "usage: kelvara-sign keygen NAME            writes NAME.sec (0600) and NAME.pub\n"
    "       kelvara-sign sign KEYFILE|- FILE    writes FILE.sig (\"-\": the key from standard input)\n"
    "       kelvara-sign verify PUBFILE FILE    checks FILE.sig\n"
    "       kelvara-sign check --key PUB [--key PUB ...] --document DOC [--package FILE]\n"
    "                          [--today YYYY-MM-DD]\n"
    "                                           the keyed updater's checks of DOC and DOC.sig,\n"
    "                                           and the package's size and SHA-256\n";

// Every command error is thrown as a Failure. main prints its text after the tool's name and
// returns 1; exceptions of other types are not caught there.
struct Failure {
    std::string text;
};

std::string readWhole(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps the bytes exactly as stored, so they are signed and hashed unchanged. errno
// after the failed open supplies the reason.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure{"cannot read " + path + ": " + std::strerror(errno)};
    return readWhole(in);
}

// Written whole under a temporary name and renamed, with the given bits;
// an existing file is kept unless replace.
void writeFile(const std::string& path, const std::string& data, mode_t mode, bool replace) {
    // The process id in the name, together with O_EXCL, keeps two runs apart. A leftover file of
    // that name makes the open fail rather than be overwritten.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw Failure{"cannot write " + temporary + ": " + std::strerror(errno)};
    // fchmod sets the bits exactly, since open's mode is reduced by the umask. fsync puts the data
    // on disk before the final name can point at it.
    const bool written = ::write(fd, data.data(), data.size()) == ssize_t(data.size()) &&
                         ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // errno is saved before close can change it. If the write steps succeeded, the failure came
    // from close, and close's errno is reported instead.
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        throw Failure{"cannot write " + temporary + ": " + std::strerror(written ? errno : error)};
    }
    // With replace, rename swaps the new file over the target. Without it, link fails with EEXIST
    // when path already exists, so the old file is kept.
    const int moved = replace ? ::rename(temporary.c_str(), path.c_str())
                              : ::link(temporary.c_str(), path.c_str());
    const int moveError = errno;
    // After a link the temporary name is always removed, whether the link worked or not. After a
    // rename it is removed only when the rename failed.
    if (!replace || moved != 0)
        ::unlink(temporary.c_str());
    if (moved != 0)
        throw Failure{"cannot write " + path + ": " + std::strerror(moveError)};
}

template <std::size_t N>
void fillRandom(std::array<std::uint8_t, N>& bytes) {
    // getrandom may return fewer bytes than asked, or be interrupted by a signal. The loop retries
    // after EINTR and continues from where it stopped until all N bytes are filled.
    std::size_t done = 0;
    while (done < N) {
        const ssize_t n = ::getrandom(bytes.data() + done, N - done, 0);
        if (n < 0 && errno != EINTR)
            throw Failure{std::string("no random bytes: ") + std::strerror(errno)};
        if (n > 0)
            done += std::size_t(n);
    }
}

// Strips the directories and a .sec or .pub suffix. For example, "keys/rel.pub" gives "rel", and
// "a.pub.sec" gives "a" because .sec is tested before .pub. A bare ".pub" (size 4) is kept as it
// is.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* suffix : {".sec", ".pub"})
        if (name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0)
            name.resize(name.size() - 4);
    return name;
}

// Both key files carry the base name of NAME as the key's name. Neither file is overwritten: an
// existing one makes writeFile fail.
int keygen(const std::string& name) {
    std::array<std::uint8_t, 32> seed{};
    KeyNumber number{};
    fillRandom(seed);
    fillRandom(number);
    const SignifySecretKey key = makeSecretKey(seed, number);
    // The public half first: a secret key is never left without it.
    writeFile(name + ".pub", formatPublicKey(publicKeyOf(key), baseName(name)), 0644, false);
    writeFile(name + ".sec", formatSecretKey(key, baseName(name)), 0600, false);
    std::cout << "kelvara-sign: wrote " << name << ".sec and " << name << ".pub\n";
    return 0;
}

// With "-" the secret key comes from standard input, and the signature names it "the publisher's
// key" rather than a file's base name. An existing FILE.sig is replaced.
int sign(const std::string& keyFile, const std::string& file) {
    const std::string keyText = keyFile == "-" ? readWhole(std::cin) : readFile(keyFile);
    std::string why;
    const std::optional<SignifySecretKey> key = parseSecretKey(keyText, &why);
    if (!key)
        throw Failure{(keyFile == "-" ? std::string("the key on standard input") : keyFile) + ": " + why};
    const std::string keyName = keyFile == "-" ? "the publisher's key" : baseName(keyFile);
    const std::string message = readFile(file);
    writeFile(file + ".sig", formatSignature(signMessage(*key, message), keyName), 0644, true);
    return 0;
}

// All files are read before any parsing starts. The views point into texts, which lives until the
// return. Any exception from parseUpdateKeys becomes a Failure with its text.
std::vector<SignifyPublicKey> readKeys(const std::vector<std::string>& files) {
    std::vector<std::string> texts;
    for (const std::string& f : files)
        texts.push_back(readFile(f));
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    try {
        return parseUpdateKeys(views);
    } catch (const std::exception& e) {
        throw Failure{e.what()};
    }
}

// Uses the same key parsing and signature check as the updater, with a one-key list. Any result
// other than Valid is a failure.
int verify(const std::string& keyFile, const std::string& file) {
    const std::vector<SignifyPublicKey> keys = readKeys({keyFile});
    if (checkSignature(readFile(file), readFile(file + ".sig"), keys) != SignatureCheck::Valid)
        throw Failure{file + ".sig: the signature does not match " + file + " and " + keyFile};
    std::cout << "Signature Verified\n";
    return 0;
}

int check(const std::vector<std::string>& args) {
    std::vector<std::string> keyFiles;
    std::string document, package, today;
    // Options come in name-value pairs. --key may repeat and collects files, while the others keep
    // their last value. An odd count leaves the last option without a value.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            throw Failure{args[i] + " needs a value"};
        const std::string& value = args[i + 1];
        if (args[i] == "--key")
            keyFiles.push_back(value);
        else if (args[i] == "--document")
            document = value;
        else if (args[i] == "--package")
            package = value;
        else if (args[i] == "--today")
            today = value;
        else
            throw Failure{"unknown option " + args[i]};
    }
    if (keyFiles.empty() || document.empty())
        throw Failure{"check needs --key and --document"};
    // Without --today, expiry is judged against today's UTC date. --today lets a release be
    // checked for another day.
    CalendarDate date = todayUtc();
    if (!today.empty()) {
        const std::optional<CalendarDate> parsed = parseIsoDate(today);
        if (!parsed)
            throw Failure{"--today " + today + ": not a date YYYY-MM-DD"};
        date = *parsed;
    }
    const std::vector<SignifyPublicKey> keys = readKeys(keyFiles);
    const SignedDocument result =
        checkSignedDocument(readFile(document), readFile(document + ".sig"), keys, date);
    // A refusal is tested before expiry, so a refused document reports its detail rather than
    // "expired".
    if (result.refusal != Refusal::None)
        throw Failure{document + ": refused: " + result.detail};
    if (result.expired)
        throw Failure{document + ": expired"};
    if (!package.empty()) {
        const std::string bytes = readFile(package);
        const std::string hash = kv::sha256Text(bytes);
        // Every package entry must match the one given file in size and SHA-256. Two entries with
        // different seals can therefore never both pass.
        for (const PackageSeal& seal : result.packages)
            if (seal.size != bytes.size() || seal.sha256 != hash)
                throw Failure{document + ": a package entry promises " + std::to_string(seal.size) +
                              " bytes with SHA-256 " + seal.sha256 + "; " + package + " has " +
                              std::to_string(bytes.size()) + " bytes with " + hash};
    }
    // For example, one entry prints "1 package entry" and three print "3 package entries". The "
    // matching " text appears only when --package was given.
    std::cout << document << ": signed, for " << kProductName << ", version " << result.version
              << ", " << result.packages.size() << " package entr"
              << (result.packages.size() == 1 ? "y" : "ies") << (package.empty() ? "" : " matching ")
              << package << "\n";
    return 0;
}

} // namespace

// Exit status is 0 on success, 1 on a Failure and 2 on wrong usage. keygen, sign and verify need
// their exact argument counts, while check takes all remaining arguments as options.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "keygen")
            return keygen(args[1]);
        if (args.size() == 3 && args[0] == "sign")
            return sign(args[1], args[2]);
        if (args.size() == 3 && args[0] == "verify")
            return verify(args[1], args[2]);
        if (!args.empty() && args[0] == "check")
            return check({args.begin() + 1, args.end()});
        std::cerr << kUsage;
        return 2;
    } catch (const Failure& failure) {
        std::cerr << "kelvara-sign: " << failure.text << "\n";
        return 1;
    }
}
