// Counts under conditions over nested bound elements where each element of a
// chain is followed by a large sibling read after it: the stand-ins read
// their texts from several windows of shared text (the chain's, and each
// sibling's), and must count what the listing of the same filter prints.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::countedFigure;
using axf::testfilter::listedCount;
using axf::testfilter::printedOrFailure;

TEST(SiblingWindowsCount, CountsWhatTheListingPrintsWhereSiblingsFollowTheChain) {
    std::mt19937 random(19001);
    const auto pick = [&](const auto& options) { return options[random() % std::size(options)]; };
    const char* const texts[] = {"", "", "1", "12", "a", "b", "w1", "1 2", "ab", "&amp;"};
    const char* const conditions[] = {
        "&X = X&", "&X < 3&", "&let Y = b in X > Y&", "&X match [a-z0-9 ]*&, &X = X&", "&X > 0&, &X < 6&",
    };
    for (int round = 0; round < 12; ++round) {
        const int depth = 20 + int(random() % 40);
        std::string doc = "<site>";
        std::vector<std::string> closing;
        for (int i = 0; i < depth; ++i) {
            doc += std::string("<parlist><listitem>") + pick(texts);
            // A sibling after the chain's element, large enough to be read
            // from a window of its own, sometimes a chain of its own.
            std::string sibling = "<text>";
            const int bolds = int(random() % 3) == 0 ? 2 : 40 + int(random() % 40);
            for (int b = 0; b < bolds; ++b) sibling += std::string("<bold>") + pick(texts) + "</bold>";
            if (random() % 4 == 0) sibling += "<parlist><listitem>" + std::string(pick(texts)) + "</listitem></parlist>";
            closing.push_back("</listitem>" + sibling + "</text>" + pick(texts) + "</parlist>");
        }
        doc += "<keyword>d</keyword>";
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
