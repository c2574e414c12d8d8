// For the tests of the printing of a product of whole queries: a document of
// persons and items, and what printing a filter's result over it takes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"

namespace axf::testfilter {

// `persons` persons named "Anna" or "Bruno" and their number, in turn, and
// six items named "C" and their number, or (someItemsA) every third "A" and
// its number.
inline std::string personsAndItems(int persons, bool someItemsA = false) {
    std::string d = "<site><people>";
    for (int i = 0; i < persons; ++i)
        d += "<person><name>" + std::string(i % 2 ? "Bruno" : "Anna") + std::to_string(i) + "</name></person>";
    d += "</people><regions>";
    for (int i = 0; i < 6; ++i)
        d += "<item><name>" + std::string(someItemsA && i % 3 == 0 ? "A" : "C") + std::to_string(i) + "</name></item>";
    return d + "</regions></site>";
}

// The entries printed for the filter over the document, and the arena bytes
// their printing took; the result must be a tied product.
struct ProductPrinting {
    std::size_t entries = 0;
    std::size_t arenaBytes = 0;
};
inline ProductPrinting printProduct(const std::string& filter, const std::string& document) {
    const app::ResultDocument r = app::evaluateRuleOnSource(ruleOverDocument(filter, document), true);
    EXPECT_TRUE(r.product && r.product->tied) << filter;
    ProductPrinting out;
    const std::size_t before = xml::Arena::bytesUsed();
    const std::string printed = app::showResultDocument(0, true, r);
    out.arenaBytes = xml::Arena::bytesUsed() - before;
    for (std::size_t at = printed.find("<ResultQuery"); at != std::string::npos; at = printed.find("<ResultQuery", at + 1))
        ++out.entries;
    return out;
}

// Whether the filter's result over the document is a product listed unit by
// unit: the pairs whose compared values relate walked in list order.
inline bool listedByUnits(const std::string& filter, const std::string& document) {
    const app::ResultDocument d = app::evaluateRuleOnSource(ruleOverDocument(filter, document), true);
    return d.product && d.product->tied && d.product->tied->compared;
}

}  // namespace axf::testfilter
