/*
 * Reads an update document with pugixml and turns it into the check's result by walking the root's
 * children in document order. walkUpdateDocument parses the text and hands the root element to
 * walk. walk returns at the first decisive node, or gives usNotSupported when none decides.
 * Content that breaks the format makes elementText, versionReached or walk throw DocumentMisfit,
 * which walkUpdateDocument turns into a default CheckResult (usServerUnreachable), so a partly
 * read document is never used.
 */
#include "updater/core/update_document.h"

#include <cstring>
#include <pugixml.hpp>
#include <stdexcept>

#include "common/text/split_text.h"
#include "common/text/trim.h"
#include "updater/core/version_text.h"

namespace kv::updater {

namespace {

// Content the format does not allow for; the document is then not used.
struct DocumentMisfit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool isText(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The text of an element that holds nothing or exactly one text.
std::string elementText(const pugi::xml_node& element, bool emptyAllowed) {
    const pugi::xml_node first = element.first_child();
    if (!first) {
        if (!emptyAllowed)
            throw DocumentMisfit("element without text");
        return {};
    }
    // A first child that is not text, or any second node, makes the document a misfit.
    if (!isText(first) || first.next_sibling())
        throw DocumentMisfit("element with more than one text");
    return kv::trimText(first.value());
}

bool versionReached(std::string_view text, const kv::FileVersion& clientVersion) {
    // A text without four parts only fails to match, so its entry is skipped. Four parts with one
    // not decimal (e.g. "1.2.x.4") rejects the whole document.
    if (parseVersionText(text).kind == VersionText::Kind::NotNumeric)
        throw DocumentMisfit("version part is not a decimal integer");
    return geUpdateVersion(text, clientVersion);
}

CheckResult walk(const pugi::xml_node& root, const kv::FileVersion& clientVersion) {
    CheckResult result;
    for (pugi::xml_node child : root.children()) {
        if (child.type() == pugi::node_element && std::strcmp(child.name(), "version") == 0) {
            // A "version" element not above the client's version ends the walk as up to date. A
            // higher one is passed over.
            if (versionReached(elementText(child, false), clientVersion)) {
                result.outcome = usUpToDate;
                return result;
            }
            continue;
        }
        // Any other child, whatever its name or node type, is taken as a package list; one without
        // child nodes is a misfit.
        const pugi::xml_node firstEntry = child.first_child();
        if (!firstEntry)
            throw DocumentMisfit("child of the root without child nodes");
        if (!firstEntry.first_child())
            continue; // the list's first entry is empty: the list is skipped
        for (pugi::xml_node entry : child.children()) {
            const pugi::xml_attribute ver = entry.attribute("ver");
            if (entry.type() != pugi::node_element || !ver)
                throw DocumentMisfit("package entry without \"ver\"");
            if (!versionReached(ver.value(), clientVersion))
                continue;
            // The entry's text is the comma-separated remove list; an empty text gives the list
            // that splitText makes of "".
            result.removeList = kv::splitText(elementText(entry, true), ",");
            result.downloadUrl = entry.attribute("download").value();
            result.package =
                readPackageSeal(entry.attribute("size").value(), entry.attribute("sha256").value());
            result.outcome = usUpdateFound;
            return result;
        }
    }
    // Reached only when no node decided.
    result.outcome = usNotSupported;
    return result;
}

} // namespace

CheckResult walkUpdateDocument(std::string_view xml, const kv::FileVersion& clientVersion) {
    pugi::xml_document document;
    // Default options: white space between elements forms no nodes.
    if (!document.load_buffer(xml.data(), xml.size()))
        return {};
    const pugi::xml_node root = document.document_element();
    if (!root)
        return {};
    try {
        return walk(root, clientVersion);
    } catch (const DocumentMisfit&) {
        return {};
    }
}

} // namespace kv::updater
