// The exact lists a walk makes as it goes (DocumentOrigin::listed): the
// names a query asks for, and the lists the element index hands out from
// them, equal to those of its pass over the nodes, whether the text is
// walked whole, a window at a time or partly by the event parser, whichever
// lists are asked for together, with attribute elements or without, and
// after the walk's lists are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "filter/FilterParser.h"
#include "filter/RuleReading.h"
#include "index/DirectWalk.h"
#include "index/ElementIndex.h"
#include "index/TextsRead.h"
#include "tests/support/BuildDescription.h"

namespace {

using axf::index::BuildResult;
using axf::index::DocumentOrigin;
using axf::index::EntryList;

const axf::xml::Tree* queryOf(const std::string& filterText) {
    auto parsed = axf::filter::parseFilter(filterText);
    const auto* ok = std::get_if<axf::filter::ParseOk>(&parsed);
    if (!ok) throw std::runtime_error("does not parse: " + filterText);
    return axf::filter::readRule(ok->tree).query;
}

// The keys of the index, by slot.
std::vector<std::string> keysOf(const axf::index::ElementIndex& index) {
    std::vector<std::string> keys;
    for (const auto& entry : index.keys().entries()) keys.emplace_back(entry.key);
    return keys;
}

std::string describe(const EntryList& list) {
    std::string out;
    for (const auto& e : list) {
        out.append(" ").append(std::to_string(std::int64_t(e.position)));
        out.append("/").append(std::to_string(std::int64_t(e.depth)));
        out.append("/").append(std::to_string(std::int64_t(e.last)));
        if (!e.tree) out.append("?");
    }
    return out;
}

// What exact() gives for each set of keys asked for together (with the
// attribute elements, then without), in turn, from one index.
std::string exactLists(const axf::index::ElementIndex& index, const std::vector<std::vector<std::string>>& asks) {
    const std::vector<std::string> keys = keysOf(index);
    std::string out;
    for (const auto& ask : asks) {
        for (const bool alone : {false, true}) {
            std::vector<std::uint32_t> slots;
            for (const std::string& key : ask)
                for (std::uint32_t slot = 0; slot < keys.size(); ++slot)
                    if (keys[slot] == key) slots.push_back(slot);
            const std::unique_ptr<bool[]> flagArray(new bool[slots.size() + 1]);
            std::fill_n(flagArray.get(), slots.size(), alone);
            const std::vector<EntryList> lists =
                index.exact(slots, alone ? std::span<const bool>(flagArray.get(), slots.size()) : std::span<const bool>());
            for (std::size_t i = 0; i < lists.size(); ++i)
                out += keys[slots[i]] + (alone ? "!" : "") + ":" + describe(lists[i]) + "\n";
        }
    }
    return out;
}

BuildResult walked(const std::string& text, const std::vector<std::string>& listed, std::size_t window = 0) {
    DocumentOrigin origin;
    origin.listed = listed;
    if (window != 0) {
        axf::testindex::PieceSource source(text, 3);
        return axf::index::buildIndexesFromSource(source, origin, window);
    }
    std::optional<BuildResult> built;
    axf::index::withPreparedInPlace(
        std::string(text), origin,
        [&](std::string_view prepared, const axf::index::PreparedPlaces& places, const axf::index::ReadProgress&) {
            built.emplace(axf::index::buildIndexesDirect(prepared, places, {}, origin.texts, origin.readBelow, origin.listed));
        });
    return std::move(*built);
}

TEST(WalkedLists, ExactListsAreThoseOfThePassOverTheNodes) {
    const std::vector<std::string> docs = {
        // Nested elements of one name, attribute elements of the same
        // names, a translation's elements, an element left open at the end
        // of a deep run.
        "<site><people><person id='p1' name='n'><name>Ann</name><person><name>in<name>er</name></name></person></person>"
        "<persona><nome>Lia</nome></persona></people><regions><item person='p1'><name>Pen</name></item></regions>\n"
        "<a><a><a><a><b person='x'/></a></a></a></a><name/></site>",
        // Handed over to the event parser part way (a marked section).
        "<site><person name='a'><name>x</name></person><![CDATA[c]]><person><name a='b'/></person><name/></site>",
    };
    const std::vector<std::vector<std::string>> asks = {
        {"person", "name"}, {"name"}, {"person", "persona", "nome"}, {"a", "b"}, {"person", "name"}};
    const std::vector<std::vector<std::string>> listings = {
        {"person", "name", "persona", "nome"}, {"person"}, {"name", "a", "b"}, {}};
    for (const std::string& doc : docs) {
        const std::string want = exactLists(walked(doc, {}).elementIndex, asks);
        EXPECT_NE(want.find("person:"), std::string::npos);
        for (const auto& listed : listings) {
            EXPECT_EQ(exactLists(walked(doc, listed).elementIndex, asks), want) << doc;
            for (const std::size_t window : {std::size_t(16), std::size_t(41), doc.size() + 64})
                EXPECT_EQ(exactLists(walked(doc, listed, window).elementIndex, asks), want) << doc << " window " << window;
        }
    }
}

TEST(WalkedLists, TheNamesOfTheQueryAndTheirTranslations) {
    const struct {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"person(name(X))", {"person", "persona", "name", "nome"}},
        {"and(item[2](), or(site(X), $emph()))", {"item", "articolo", "site", "sito", "emph"}},
        {"person('Ann')", {"person", "persona"}},
    };
    for (const auto& c : cases) {
        DocumentOrigin origin;
        axf::index::listQueryNamesWhileWalking(origin, queryOf(std::string("filterAllExact ") + c.query + " in file 'd.xml'"));
        std::vector<std::string> names = origin.listed, want = c.names;
        std::sort(names.begin(), names.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << c.query;
    }
}

}  // namespace
