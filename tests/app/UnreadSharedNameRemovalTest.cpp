// A negated product whose variable name stands in two of its queries,
// where no condition reads that name: each match binds by node number, so
// the name binds in each query as it binds alone, and the product is removed
// query by query as one whose names all differ. A name no condition reads
// changes nothing the removal takes: the filter with the name written apart
// in one query removes the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// The text with every occurrence of `from` in its second operand replaced.
std::string renamedInSecond(const std::vector<std::string>& ops, const std::string& from, const std::string& to) {
    std::string second = ops[1];
    for (std::size_t at = second.find(from); at != std::string::npos; at = second.find(from, at + to.size()))
        second.replace(at, from.size(), to);
    return second;
}

TEST(UnreadSharedNameRemoval, RemovesWhatTheNameWrittenApartRemoves) {
    // Z stands in the first two operands; the conditions read X or Y.
    const std::vector<std::vector<std::string>> groups = {
        {"person(name(Z), age(Y))", "item(name(Z))", "people()"},
        {"person(name(Z))", "person(Z)", "item(name(X))"},
        {"people(person(name(Z)), person(age(Y)))", "regions(item(name(Z)))", "name()"},
    };
    const char* conditions[] = {"&Y > 30&", "&X match A.*&", "&Y = Y&", "&X < Y&", "&Y match 2.*&, &X match .*a.*&"};
    const char* statements[] = {"filterAllBest", "filterAllExact", "filterOneBest", "filterBestExact"};
    const axf::testfilter::PeopleShape shape{{"Al", "bo", "Ann", "cy", "Ed", "du"}, 4, false, 0};
    std::mt19937 rng(6701);
    int removed = 0, compared = 0;
    for (int round = 0; round < 3; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        const std::string whole = printedOrFailure("filterAllExact site(open_auctions()) in file 'doc.xml' (N)", doc, false);
        for (const std::vector<std::string>& ops : groups)
            for (const char* c : conditions)
                for (const char* s : statements)
                    for (const char* group : {"and", "or"})
                        for (int first = 0; first < 2; ++first) {
                            auto filter = [&](const std::string& second) {
                                const std::string a = first ? second : ops[0], b = first ? ops[0] : second;
                                return std::string(s) + " " + group + "(" + a + ", " + b + ", " + ops[2] +
                                       ") in file 'doc.xml' where " + c + " (N)";
                            };
                            const std::string shared = filter(ops[1]);
                            const std::string apart = filter(renamedInSecond(ops, "Z", "W"));
                            const std::string got = printedOrFailure(shared, doc, false);
                            EXPECT_EQ(got, printedOrFailure(apart, doc, false)) << shared << "\n" << doc;
                            ++compared;
                            removed += got != whole;
                        }
    }
    EXPECT_GT(compared, 0);
    EXPECT_GT(removed, compared / 4);
}

}  // namespace
