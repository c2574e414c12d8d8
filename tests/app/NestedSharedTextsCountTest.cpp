// Counts under conditions over nested bound elements whose texts are read
// in place from one shared text (a chain of matches, each binding what lies
// below it), against the listing of the same filter, over random chains of
// numbers, words and blanks and random conditions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::countedFigure;
using axf::testfilter::listedCount;
using axf::testfilter::printedOrFailure;

TEST(NestedSharedTextsCount, CountsWhatTheListingPrintsOverRandomChains) {
    std::mt19937 random(18501);
    const auto pick = [&](const auto& options) { return options[random() % std::size(options)]; };
    const char* const texts[] = {"", "", "", "1", "2", "12", "3.5", "a", "b", "d", "x", "w1", " ", "1 2", "ab"};
    const char* const bottoms[] = {"<text>d</text>", "d", "<text>1</text>", "", "<text>a x</text>", "<text/>"};
    const char* const conditions[] = {
        "&X = X&",
        "&X < X&",
        "&X >= X&",
        "&X < 3&",
        "&X + 0 = X&",
        "&let Y = b in X > Y&",
        "&let Y = 1 2 in X = Y&",
        "&X match d.*&, &X = X&",
        "&X match [a-z ]*&, &let Y = b in X < Y&",
        "&X match [0-9 .]*&, &X > 1&",
        "&X > 0&, &X < 6&",
    };
    for (int round = 0; round < 24; ++round) {
        // Deep enough that the outer elements hold many nodes below them.
        const int depth = 40 + int(random() % 80);
        std::string doc = "<site>";
        std::vector<std::string> closing;
        for (int i = 0; i < depth; ++i) {
            doc += std::string("<parlist>") + pick(texts);
            if (random() % 2) {
                doc += "<listitem>";
                closing.push_back(std::string("</listitem>") + pick(texts) + "</parlist>");
            } else {
                closing.push_back(std::string(pick(texts)) + "</parlist>");
            }
        }
        doc += pick(bottoms);
        for (auto it = closing.rbegin(); it != closing.rend(); ++it) doc += *it;
        doc += "</site>";
        for (int c = 0; c < 3; ++c) {
            const std::string f = std::string("filterAllExact parlist(X) in file 'doc.xml' where ") + pick(conditions);
            EXPECT_EQ(countedFigure(printedOrFailure("count (" + f + ")", doc, false)),
                      listedCount(printedOrFailure(f, doc, false)))
                << f << "\n"
                << doc;
        }
    }
}

}  // namespace
