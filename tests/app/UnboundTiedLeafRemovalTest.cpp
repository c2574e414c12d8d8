// A negated rule over a product of whole queries where the leaf whose entry
// stands for tied matches binds nothing in a joined entry (an `and` of three
// queries, the first joined after the others): its conditions refuse each
// of its matches alike, whatever trees the match holds, so that one verdict
// stands for all of them. Each case compares the printed document with the
// one the list of every entry, removed entry by entry, leaves; beside it,
// the same leaves where the tied one binds.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

const std::string kDocument = std::string("<site><people>") + axf::testfilter::kSixPersons +
                              "</people><regions><item><name>Ax</name></item><item><name>bo</name></item>"
                              "</regions></site>";

TEST(UnboundTiedLeafRemoval, RemovesWhatEveryEntryRemoves) {
    const char* products[] = {
        "and(people(person(Y), person(name(X)), person(id(X))), regions(), regions())",
        "and(people(person(name(Y)), (person(name(X)) | person(id(X)))), item(), regions())",
        "and(people(person(Y), person(name(X)), person(id(X))), regions())",
        "and(item(name(X)), people(person(name(Y)), person(name(Y))), regions())",
    };
    const char* conditions[] = {"&X < Y&", "&X match .*&", "&Y match [A-Z].*&", "&X = X&"};
    const char* statements[] = {"filterAllExact", "filterBestExact", "filterAllBest"};
    for (const char* s : statements)
        for (const char* p : products)
            for (const char* c : conditions) {
                const std::string f = std::string(s) + " " + p + " in file 'doc.xml' where " + c + " (N)";
                EXPECT_EQ(printedOrFailure(f, kDocument, false), printedOrFailure(f, kDocument, true)) << f;
            }
}

}  // namespace
