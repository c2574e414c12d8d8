// For the tests that evaluate filters over small documents of their own: a
// filter read into a rule whose document is the given XML text, written in
// the filter in place of its source, and the ranks a printed result lists.
#pragma once

#include <regex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "filter/FilterParser.h"
#include "filter/Rule.h"
#include "filter/RuleReading.h"
#include "xml/XML.h"

namespace axf::testfilter {

// The filter's rule with `doc` as its document; throws when the filter does
// not parse.
inline filter::Rule ruleOverDocument(const std::string& filterText, const std::string& doc) {
    auto parsed = filter::parseFilter(filterText);
    const auto* ok = std::get_if<filter::ParseOk>(&parsed);
    if (!ok) throw std::runtime_error("does not parse: " + filterText);
    std::vector<const xml::Tree*> parts(ok->tree->children().begin(), ok->tree->children().end());
    parts[2] = xml::elem("xml", {xml::text(doc)});
    return filter::readRule(xml::makeTree(ok->tree->value, parts));
}

// The ranks of the printed result's `<Query Rank rank="N"/>` elements, in
// order.
inline std::vector<int> printedRanks(const std::string& printed) {
    static const std::regex rank("<Query Rank rank=\"(\\d+)\"/>");
    std::vector<int> out;
    for (auto it = std::sregex_iterator(printed.begin(), printed.end(), rank); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

}  // namespace axf::testfilter
