// For the tests that compare a result with the one the list of every match
// gives (app::EveryMatchAlone): what a filter prints over a document.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/InlineFilters.h"

namespace axf::testfilter {

// What the filter prints over the document ("fails: " and the message where
// the run fails), and whether its result is a product with tied entries;
// with everyMatchAlone, as the list of every match gives it.
struct PrintedOutcome {
    std::string printed;
    bool tiedProduct = false;
};
inline PrintedOutcome printedOutcome(const std::string& filter, const std::string& document, bool everyMatchAlone) {
    std::optional<app::EveryMatchAlone> alone;
    if (everyMatchAlone) alone.emplace();
    PrintedOutcome o;
    try {
        const app::ResultDocument d = app::evaluateRuleOnSource(ruleOverDocument(filter, document), true);
        o.tiedProduct = d.product && d.product->tied;
        o.printed = app::showResultDocument(0, true, d);
    } catch (const Fatal& e) {
        o.printed = std::string("fails: ") + e.what();
    }
    return o;
}

inline std::string printedOrFailure(const std::string& filter, const std::string& document, bool everyMatchAlone) {
    return printedOutcome(filter, document, everyMatchAlone).printed;
}

// Of a printed outcome: the results a listing prints (one top-level element
// each), or its failure; and the figure a count prints, or its failure.
inline std::string listedCount(const std::string& printed) {
    if (printed.rfind("fails: ", 0) == 0) return printed;
    if (printed.find("<Empty Result/>") != std::string::npos) return "0";
    std::size_t n = 0;
    for (std::size_t at = printed.find("\n   <"); at != std::string::npos; at = printed.find("\n   <", at + 1))
        if (printed[at + 5] != '/') ++n;
    return std::to_string(n);
}
inline std::string countedFigure(const std::string& printed) {
    if (printed.rfind("fails: ", 0) == 0) return printed;
    const std::size_t at = printed.find("Num=\"");
    if (at == std::string::npos) return "0";
    return printed.substr(at + 5, printed.find('"', at + 5) - at - 5);
}

// The product `unconditioned` (a filter without conditions) finds, given
// the conditions of `filter` to check on each entry whole, as a built list
// would check them; null where the result is no product.
inline std::shared_ptr<app::ProductListing> productWithConditions(const std::string& unconditioned, const std::string& filter,
                                                                  const std::string& document) {
    const app::ResultDocument unchecked = app::evaluateRuleOnSource(ruleOverDocument(unconditioned, document), true);
    if (!unchecked.product) return nullptr;
    auto p = std::make_shared<app::ProductListing>(*unchecked.product);
    if (p->tied && !p->parts) {
        // Listed with its tied matches made as it reaches them: taken from
        // its leaves' every match, as a list with conditions takes it.
        p->product = app::expandedLeaves(*p->product, p->tied->ties);
        p->tied = nullptr;
    }
    p->conditions = ruleOverDocument(filter, document).conditions;
    p->parts.reset();
    return p;
}

// The product of a filter's query without its conditions (the text before
// " where "), given the filter's conditions to check on each entry whole;
// null where the result is no product or its leaf entries stand for ties.
inline std::shared_ptr<app::ProductListing> untiedProductUnder(const std::string& filter, const std::string& document) {
    std::shared_ptr<app::ProductListing> p = productWithConditions(filter.substr(0, filter.find(" where ")), filter, document);
    return p && !p->tied ? p : nullptr;
}

// What printing every entry of such a product prints, each checked whole.
inline std::string printedEveryEntry(std::shared_ptr<app::ProductListing> product) {
    app::ResultDocument oracle;
    oracle.product = std::move(product);
    return app::showResultDocument(0, true, app::plainDocument(oracle));
}

// A random document of persons with names (and some ages) under people, and
// items with names under regions, as `shape` says.
struct PeopleShape {
    std::array<const char*, 6> names;  // what names are drawn from
    int mostPersons = 4;               // 1 to mostPersons persons
    bool someIds = false;              // a third of the persons with an id
    int fewestNames = 1;               // each person with fewestNames (0 or 1) to 2 names
};
inline std::string randomPeople(std::mt19937& rng, const PeopleShape& shape) {
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % unsigned(shape.mostPersons)); i < n; ++i) {
        d += !shape.someIds || rng() % 3 ? "<person>" : "<person id=\"p" + std::to_string(i) + "\">";
        for (int k = shape.fewestNames + static_cast<int>(rng() % unsigned(3 - shape.fewestNames)); k > 0; --k)
            d += "<name>" + std::string(shape.names[rng() % 6]) + "</name>";
        if (rng() % 2) d += "<age>" + std::to_string(20 + rng() % 30) + "</age>";
        d += "</person>";
    }
    d += "</people><regions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<item><name>" + std::string(shape.names[rng() % 6]) + "</name></item>";
    return d + "</regions></site>";
}

// A random product of two or three of `leaves` (of three, half of them an
// `or` of the first beside an `and` of the other two).
template <std::size_t N>
inline std::string randomProductOf(std::mt19937& rng, const char* const (&leaves)[N]) {
    std::vector<std::string> ops;
    for (unsigned n = 2 + rng() % 2; ops.size() < n;) ops.push_back(leaves[rng() % N]);
    if (ops.size() == 3 && rng() % 2) return "or(" + ops[0] + ", and(" + ops[1] + ", " + ops[2] + "))";
    return "and(" + ops[0] + ", " + ops[1] + (ops.size() == 3 ? ", " + ops[2] : "") + ")";
}

// Six persons with names, phones and ids: accepted names come early, late
// and twice, so that removals fall between runs of refused matches; one
// person has no name, one two.
inline constexpr const char* kSixPersons =
    "<person id='p0'><name>bo</name><phone>1</phone></person>"
    "<person id='p1'><name>Al</name><phone>2</phone></person>"
    "<person><phone>3</phone></person>"
    "<person id='p3'><name>cy</name><name>Ann</name></person>"
    "<person id='p4'><name>du</name><emailaddress>x</emailaddress></person>"
    "<person id='p5'><name>Ed</name><phone>5</phone></person>";

}  // namespace axf::testfilter
