/*
 * Reads a query tree and writes into a DocumentOrigin the names that let the document's walk file
 * fewer texts and list elements as it goes. Two stack walks over the query gather these names: the
 * one for variables gives up at the first node it cannot vouch for, the other passes over such
 * nodes. The two results go to separate fields, so either function can be called alone.
 */
#include "index/TextsRead.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "index/SynonymClasses.h"

namespace axf::index {

namespace {

bool isGroup(std::string_view name) { return name == "and" || name == "or" || name == "xor"; }

// Keeps the first place of a name and drops repeats; the search is linear, which suits a query's
// few names.
void addName(std::vector<std::string>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// The names below which the query's variables take their content, or none
// when the query holds anything but tag patterns and groups.
std::optional<std::vector<std::string>> namesOfVariableNodes(const xml::Tree* query) {
    std::vector<std::string> names;
    std::vector<const xml::Tree*> pending{query};
    while (!pending.empty()) {
        const xml::Tree* t = pending.back();
        pending.pop_back();
        // A missing child and a text node both leave el null and so refuse the whole query.
        const auto* el = t ? std::get_if<xml::ELNode>(&t->value) : nullptr;
        if (!el) return std::nullopt;
        bool variable = false;
        for (const auto& [attribute, value] : el->attributes) {
            if (attribute == "var")
                variable = true;
            else if (attribute != "type")
                return std::nullopt;
        }
        if (variable) {
            // The name a selector ("name[2]") is written after.
            const std::string_view name = std::string_view(el->name).substr(0, el->name.find('['));
            // A variable on a group, or on a name that is empty before its selector, gives no
            // element name to file texts below, so no narrowing is possible.
            if (name.empty() || isGroup(name)) return std::nullopt;
            addName(names, name);
            // An element may be matched under its translation, and its texts would be missing if
            // only the query's own name were kept.
            if (const auto entry = lookupVocabulary(name); entry && !entry->translation.empty())
                addName(names, entry->translation);
        }
        for (const xml::Tree* c : t->children()) pending.push_back(c);
    }
    // A query without variables gives an empty list, not none: the origin is still narrowed, with
    // no name to read below.
    return names;
}

}  // namespace

void listQueryNamesWhileWalking(DocumentOrigin& origin, const xml::Tree* query) {
    std::vector<std::string> names;
    std::vector<const xml::Tree*> pending{query};
    while (!pending.empty()) {
        const xml::Tree* t = pending.back();
        pending.pop_back();
        if (!t) continue;
        if (const auto* el = std::get_if<xml::ELNode>(&t->value)) {
            // Without a '[' find gives npos and substr keeps the whole name; "name[2]" gives
            // "name".
            const std::string_view name = std::string_view(el->name).substr(0, el->name.find('['));
            if (!name.empty() && !isGroup(name)) {
                addName(names, name);
                if (const auto entry = lookupVocabulary(name); entry && !entry->translation.empty())
                    addName(names, entry->translation);
            }
        }
        for (const xml::Tree* c : t->children()) pending.push_back(c);
    }
    origin.listed = std::move(names);
}

void fitWalkToExactListing(DocumentOrigin& origin, const xml::Tree* query) {
    fileTextsBelowVariables(origin, query);
    listQueryNamesWhileWalking(origin, query);
}

void fileTextsBelowVariables(DocumentOrigin& origin, const xml::Tree* query) {
    // Only an origin that files all its texts is narrowed, so a second call changes nothing.
    if (origin.texts != TextLabels::Filed) return;
    std::optional<std::vector<std::string>> names = namesOfVariableNodes(query);
    if (!names) return;
    origin.texts = TextLabels::BelowNames;
    origin.readBelow = std::move(*names);
}

}  // namespace axf::index
