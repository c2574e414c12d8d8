#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "index/DocumentIndexer.h"
#include "index/ElementIndexInternal.h"
#include "index/Mapping.h"
#include "tests/support/IndexEntries.h"

namespace {

using namespace axf::index;
using axf::testindex::keys;
using axf::testindex::positions;
using axf::xml::elem;

EmbeddingEntry at(std::int64_t position, std::int64_t cost = 0) {
    EmbeddingEntry e;
    e.position = position;
    e.cost = cost;
    return e;
}

TEST(Index, AddRefFilesByKindAndKeepsKeyOrder) {
    Index index;
    index.addRef("b", at(7), LookupKind::Exact);
    index.addRef("a", at(3), LookupKind::WithTranslations);
    index.addRef("b", at(3), LookupKind::Exact);
    index.addRef("b", at(5), LookupKind::Exact);
    index.addRef("b", at(1), LookupKind::Exact);
    index.addRef("a", at(9), LookupKind::WithTranslations);
    index.addRef("a", at(2), LookupKind::WithTranslations);  // in front, whatever its position
    index.addRef("B", at(4), LookupKind::Exact);
    index.addRef("b ", at(4), LookupKind::Exact);
    EXPECT_EQ(keys(index), (std::vector<std::string>{"b", "a", "B", "b "}));
    EXPECT_EQ(positions(index.find("b")->exact), (std::vector<std::int64_t>{1, 3, 5, 7}));
    EXPECT_TRUE(index.find("b")->inexact.empty());
    EXPECT_TRUE(index.find("a")->exact.empty());
    EXPECT_EQ(positions(index.find("a")->inexact), (std::vector<std::int64_t>{2, 9, 3}));

    // An equal position goes after the stored one; the index is a value.
    Index copy = index;
    copy.addRef("b", at(7, 42), LookupKind::Exact);
    ASSERT_EQ(copy.find("b")->exact.size(), 5u);
    EXPECT_EQ(copy.find("b")->exact[4].cost, 42);
    EXPECT_EQ(index.find("b")->exact.size(), 4u);
}

TEST(Index, ManyKeysKeepTheirSlotsAndOrder) {
    for (std::size_t reserved : {std::size_t(0), std::size_t(100), std::size_t(50000)}) {
        Index index;
        index.reserve(reserved);
        for (int round = 0; round < 2; ++round)
            for (int k = 0; k < 20000; ++k) index.addRef("key" + std::to_string(k), at(k + round), LookupKind::Exact);
        ASSERT_EQ(index.size(), 20000u);
        for (int k = 0; k < 20000; k += 997) {
            const IndexEntry* e = index.find("key" + std::to_string(k));
            ASSERT_TRUE(e);
            EXPECT_EQ(e, &index.entries()[static_cast<std::size_t>(k)]);
            EXPECT_EQ(positions(e->exact), (std::vector<std::int64_t>{k, k + 1}));
        }
        EXPECT_FALSE(index.find("key20000"));
        EXPECT_FALSE(index.find(""));
    }
}

TEST(Index, GetRefByKind) {
    Index index;
    for (std::int64_t p : {1, 5}) index.addRef("k", at(p, 0), LookupKind::Exact);
    for (std::int64_t p : {5, 3}) index.addRef("k", at(p, 2), LookupKind::WithTranslations);
    index.addRef("only", at(4), LookupKind::Exact);

    struct Case {
        const char* key;
        LookupKind kind;
        std::vector<std::int64_t> positions;
    };
    const Case cases[] = {
        {"k", LookupKind::Exact, {1, 5}},  {"k", LookupKind::WithTranslations, {1, 3, 5, 5}},
        {"only", LookupKind::Exact, {4}},  {"only", LookupKind::WithTranslations, {4}},
        {"absent", LookupKind::Exact, {}}, {"absent", LookupKind::WithTranslations, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.kind == LookupKind::Exact ? " exact" : " with translations"));
        EXPECT_EQ(positions(getRef(index, c.key, c.kind)), c.positions);
        EXPECT_EQ(positions(entriesOf(index.find(c.key), c.kind)), c.positions);
        EXPECT_TRUE(getRef(Index{}, c.key, c.kind).empty());
    }
    EntryList n = getRef(index, "k", LookupKind::WithTranslations);
    EXPECT_EQ(n[2].cost, 2);  // the inexact entry before the exact one
    EXPECT_EQ(n[3].cost, 0);

    EntryList l{at(1), at(4)};
    EXPECT_EQ(positions(sortPos({}, l)), positions(l));
    EXPECT_EQ(positions(sortPos(l, {})), positions(l));
    EXPECT_TRUE(lt(at(1), at(2)));
    EXPECT_FALSE(lt(at(2, 1), at(2, 5)));
    EXPECT_FALSE(lt(at(2, 5), at(2, 1)));
    EXPECT_TRUE(equ(at(2, 1), at(2, 5)));
}

TEST(Index, GetMapName) {
    std::vector<std::pair<std::string, std::string>> pairs{{"3", "a"}, {"4", "b"}, {"3", "c"}};
    EXPECT_EQ(getMapName(std::string("3"), pairs), "a");
    EXPECT_THROW(getMapName(std::string("5"), pairs), axf::InternalError);
    Mapping mapping{"", "item", "@id"};
    EXPECT_EQ(getMapName(2, mapping), "@id");
    EXPECT_THROW(getMapName(0, mapping), axf::InternalError);
    EXPECT_THROW(getMapName(3, mapping), axf::InternalError);
}

// Texts pushed in place are filed later, in the order they came: the
// labels, and the places the texts are filed at, are those of texts pushed
// one by one, names and flushes between them wherever they stand.
TEST(Mapping, TextsPushedInPlaceAreFiledAsTheyCame) {
    std::vector<std::string> texts;
    // Built without a literal + a temporary string, on which g++ 12 warns
    // falsely (-Wrestrict) as this test is inlined.
    for (int i = 0; i < 3000; ++i)
        texts.push_back(i % 7 == 0 ? std::string(80 + i % 5, 'x') : std::to_string(i % 113).insert(0, 1, 't'));
    Mapping one, later;
    const std::uint32_t a = one.nameNumber("a"), b = later.nameNumber("a");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        one.pushText(texts[i]);
        if (i % 11 == 3) {
            later.pushText(texts[i]);
        } else {
            later.pushTextInPlace(texts[i]);
        }
        if (i % 5 == 0) {
            one.pushName(a);
            later.pushName(b);
        }
        if (i % 97 == 0) later.flushTexts();
    }
    one.finishBuilding();
    later.finishBuilding();
    ASSERT_EQ(one.size(), later.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one.raw()[i], later.raw()[i]) << i;
        EXPECT_EQ(one[i], later[i]) << i;
    }
}

// Short texts are filed once, compared a word at a time: texts of every
// length up to the longest shared one, and past it, that differ from each
// other in one byte at any place, each read back as it was, and each one
// pushed again shares the place of its first push.
TEST(Mapping, ShortTextsDifferingInOneByteAreKeptApart) {
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 70; ++length) {
        const std::string base(length, 'a');
        texts.push_back(base);
        for (std::size_t at = 0; at < length; ++at) texts.push_back(std::string(base).replace(at, 1, 1, '\xff'));
    }
    Mapping m;
    for (int round = 0; round < 2; ++round)
        for (const std::string& t : texts) m.pushTextInPlace(t);
    m.finishBuilding();
    ASSERT_EQ(m.size(), 1 + 2 * texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(m[1 + i], texts[i]);
        EXPECT_EQ(m[1 + texts.size() + i], texts[i]);
        if (texts[i].size() <= 64) {
            EXPECT_EQ(m.raw()[1 + i], m.raw()[1 + texts.size() + i]) << texts[i].size();
        }
    }
}

// A large document files its short texts through the table of texts found
// lately alone: reserved for such a document from the start (the table
// sized for it, from its smallest size at 100 MB up), or once the texts
// filed outgrow the table that files each of them once. Every text
// reads back as it was pushed (texts differing in one byte kept apart, in
// place or copied at once), and one pushed again soon after mostly shares
// the place of the first.
TEST(Mapping, LargeDocumentTextsReadBackAsPushed) {
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 70; ++length) {
        const std::string base(length, 'a');
        texts.push_back(base);
        for (std::size_t at = 0; at < length; ++at) texts.push_back(std::string(base).replace(at, 1, 1, '\xff'));
    }
    // Enough distinct texts to pass the table that files each text once.
    std::vector<std::string> many;
    for (std::size_t i = 0; i < 500000; ++i) many.push_back(std::to_string(i).insert(0, 1, 't'));
    for (const std::size_t reservedBytes : {std::size_t(1) << 30, std::size_t(100) << 20, std::size_t(0)}) {
        SCOPED_TRACE(reservedBytes ? "reserved for a document of " + std::to_string(reservedBytes) + " bytes"
                                   : "grown past the table");
        Mapping m;
        if (reservedBytes) m.reserve(0, reservedBytes);
        std::vector<std::string_view> pushed;
        const auto push = [&](std::string_view t, bool inPlace) {
            if (inPlace)
                m.pushTextInPlace(t);
            else
                m.pushText(t);
            pushed.push_back(t);
        };
        for (std::size_t i = 0; i < many.size(); ++i) push(many[i], i % 3 != 0);
        for (int round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < texts.size(); ++i) push(texts[i], (i + round) % 2 == 0);
        push(many[7], true);
        push(many[7], true);
        m.finishBuilding();
        ASSERT_EQ(m.size(), 1 + pushed.size());
        for (std::size_t i = 0; i < pushed.size(); ++i) ASSERT_EQ(m[1 + i], pushed[i]) << i;
        // The second round finds nearly all of the first one's short texts
        // (a few lose their cell of the table to another text).
        const std::size_t firstOfRounds = 1 + many.size();
        std::size_t shortTexts = 0, shared = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].size() > 64) continue;
            ++shortTexts;
            shared += m.raw()[firstOfRounds + i] == m.raw()[firstOfRounds + texts.size() + i];
        }
        EXPECT_GT(shared, shortTexts * 95 / 100);
        EXPECT_EQ(m.raw()[m.size() - 1], m.raw()[m.size() - 2]);
    }
}

// In a large document, short texts that come back often (the few words of
// a vocabulary) keep sharing one place while a far larger number of texts
// seen once pass between them; each reads back as pushed.
TEST(Mapping, LargeDocumentTextsThatComeBackOftenStayShared) {
    const std::vector<std::string> often = {"yes", "Creditcard, Cash", "Will ship internationally", "no"};
    Mapping m;
    m.reserve(0, std::size_t(1) << 30);
    std::vector<std::string> once;
    for (std::size_t i = 0; i < 400000; ++i) once.push_back(std::to_string(i * 7919).insert(0, "seen once "));
    for (std::size_t i = 0; i < once.size(); ++i) {
        m.pushTextInPlace(once[i]);
        if (i % 500 == 0) m.pushTextInPlace(often[i / 500 % often.size()]);
    }
    m.finishBuilding();
    std::map<std::string_view, std::uint32_t> placeOf;
    std::size_t k = 1;
    for (std::size_t i = 0; i < once.size(); ++i) {
        ASSERT_EQ(m[k++], once[i]) << i;
        if (i % 500 != 0) continue;
        const std::string_view t = often[i / 500 % often.size()];
        ASSERT_EQ(m[k], t) << i;
        const auto [at, first] = placeOf.emplace(t, m.raw()[k]);
        EXPECT_EQ(at->second, m.raw()[k]) << t << " at " << i;
        ++k;
    }
}

// The exact lists made for a few keys together, in a document of more
// distinct names than the pass finds in its table by number, are the
// lists of the whole index: element and attribute entries of a key
// alike, whatever the names' numbers.
TEST(ElementIndex, ExactListsOfKeysNumberedFarApartMatchTheWholeIndex) {
    std::string text = "<r>";
    for (int round = 0; round < 2; ++round) {
        text += round ? "<deep><er>" : "";
        for (int i = 0; i < 5000; ++i) text += "<n" + std::to_string(i) + " n" + std::to_string(4999 - i) + "='v'/>";
        text += round ? "</er></deep>" : "";
    }
    text += "</r>";
    const BuildResult built = buildIndexesDirect(text, text);
    const ElementIndex& index = built.elementIndex;
    const Index& whole = index.get();
    std::vector<std::uint32_t> slots;
    for (const char* key : {"n4998", "n3", "r", "n4095", "n2500", "n4096", "er"})
        slots.push_back(static_cast<std::uint32_t>(whole.find(key) - whole.entries().data()));
    const std::vector<EntryList> made = index.exact(slots);
    ASSERT_EQ(made.size(), slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const EntryList& want = whole.entries()[slots[i]].exact;
        ASSERT_EQ(made[i].size(), want.size()) << whole.entries()[slots[i]].key;
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_TRUE(made[i][k].position == want[k].position && made[i][k].depth == want[k].depth &&
                        made[i][k].last == want[k].last && made[i][k].tree == want[k].tree)
                << whole.entries()[slots[i]].key << " " << k;
    }
    EXPECT_EQ(made[0].size(), 4u);  // two elements and two attribute elements
}

// The depth and last position of each entry, in a chain deeper than the
// pass's first room for the elements around, with a text and an empty
// element at every level, and an element after the chain that leaves all
// its levels at once.
TEST(ElementIndex, ExactListsKeepDepthsAndLastsThroughADeepChain) {
    const int n = 150;
    struct Want {
        std::int64_t position, depth, last;
    };
    std::vector<Want> as, es;
    std::string text = "<r>";
    std::int64_t position = 1;  // r
    for (int i = 0; i < n; ++i) {
        text += "<a>t";
        as.push_back({++position, kDepthPerLevel * (i + 1), 0});
        ++position;  // the text
    }
    for (int i = n - 1; i >= 0; --i) {
        text += "<e/></a>";
        es.push_back({++position, kDepthPerLevel * (i + 2), position});
        as[std::size_t(i)].last = position;
    }
    text += "<e/></r>";
    es.push_back({++position, kDepthPerLevel, position});
    const BuildResult built = buildIndexesDirect(text, text);
    const Index& keyIndex = built.elementIndex.keys();
    std::vector<std::uint32_t> slots;
    for (const char* key : {"a", "e"})
        slots.push_back(static_cast<std::uint32_t>(keyIndex.find(key) - keyIndex.entries().data()));
    const std::vector<EntryList> made = built.elementIndex.exact(slots);
    for (const auto& [list, want] : {std::pair{&made[0], &as}, std::pair{&made[1], &es}}) {
        ASSERT_EQ(list->size(), want->size());
        for (std::size_t k = 0; k < want->size(); ++k)
            EXPECT_TRUE((*list)[k].position == (*want)[k].position && (*list)[k].depth == (*want)[k].depth &&
                        (*list)[k].last == (*want)[k].last)
                << k;
    }
}

// The keys of a walked index go to an index of its own without a copy when
// nothing else holds the walked index, and are copied while something does.
TEST(ElementIndex, KeysTakenFromTheOnlyCopyAreMoved) {
    const std::string text = "<r><a/><b c='1'/></r>";
    ElementIndex shared = buildIndexesDirect(text, text).elementIndex;
    const ElementIndex other = shared;
    const Index copied = shared.takeKeys();
    EXPECT_EQ(keys(copied), (std::vector<std::string>{"a", "c", "b", "r"}));
    EXPECT_EQ(keys(other.keys()), keys(copied));
    ElementIndex alone = buildIndexesDirect(text, text).elementIndex;
    const std::string_view* first = &alone.keys().entries().front().key;
    const Index moved = alone.takeKeys();
    EXPECT_EQ(keys(moved), keys(copied));
    EXPECT_EQ(&moved.entries().front().key, first);
    EXPECT_TRUE(alone.keys().empty());
    // The lists are still read off the nodes.
    const std::uint32_t b[1] = {2};
    EXPECT_EQ(positions(alone.exact(b).front()), (std::vector<std::int64_t>{3}));
}

TEST(Merge, SortByPositionKeepsTheFirstOfEachPosition) {
    EXPECT_TRUE(sortByPositionDroppingRepeats({}).empty());
    EXPECT_EQ(positions(sortByPositionDroppingRepeats({at(1), at(2), at(3)})), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(positions(sortByPositionDroppingRepeats({at(3), at(2), at(1)})), (std::vector<std::int64_t>{1, 2, 3}));
    EntryList sorted = sortByPositionDroppingRepeats({at(5, 1), at(3, 2), at(5, 3), at(1, 4), at(3, 5)});
    EXPECT_EQ(positions(sorted), (std::vector<std::int64_t>{1, 3, 5}));
    EXPECT_EQ(sorted[1].cost, 2);
    EXPECT_EQ(sorted[2].cost, 1);
}

TEST(Merge, MergeClassRecords) {
    RenamingList weights = classOfSyn("item");
    EXPECT_EQ(findCost("articolo", weights), 2);
    EXPECT_EQ(findCost("x", {{"x", 7}, {"x", 9}}), 7);
    EXPECT_FALSE(findCost("site", weights));

    IndexEntry entry{"item", {at(2), at(4)}, {at(6, 40), at(8, 41)}};
    std::vector<SynonymRecord> records{
        {"articolo", at(8, 10)}, {"item", at(9)}, {"articolo", at(3, 11)}, {"articolo", at(3, 12)}};
    IndexEntry merged = mergeClassRecords(entry, records, weights);
    EXPECT_EQ(positions(merged.exact), (std::vector<std::int64_t>{2, 4}));
    // item at 9 is never converted; at 3 the record given later wins; at 8
    // the converted record wins over the former inexact entry.
    EXPECT_EQ(positions(merged.inexact), (std::vector<std::int64_t>{3, 6, 8}));
    EXPECT_EQ(merged.inexact[0].cost, 12);
    EXPECT_EQ(merged.inexact[0].renamingCost, 2);
    EXPECT_EQ(merged.inexact[1].renamingCost, 0);
    EXPECT_EQ(merged.inexact[2].cost, 10);
}

TEST(Merge, SynonymIndexGroupsByClass) {
    SynonymIndex syn;
    EXPECT_TRUE(getSyn(syn, "not a tag").empty());  // the empty index classifies nothing
    addSyn(syn, "name", {"name", at(1)});
    addSyn(syn, "item", {"item", at(2)});
    addSyn(syn, "nome", {"nome", at(3)});
    ASSERT_EQ(syn.size(), 2u);
    EXPECT_EQ(syn[0].first, "12");
    EXPECT_EQ(syn[1].first, "9");
    auto records = getSyn(syn, "name");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].entry.position, 3);  // newest first
    EXPECT_EQ(records[1].entry.position, 1);
    EXPECT_TRUE(getSyn(syn, "africa").empty());
    EXPECT_THROW(addSyn(syn, "Name", {"Name", at(4)}), axf::Fatal);
    EXPECT_THROW(getSyn(syn, "Name"), axf::Fatal);
}

// An entry's numbers are held in 32 bits: every value a document can give
// reads back as written, with what the run adds to it, and one past the
// field's range is refused (out of memory) rather than wrapped.
TEST(EmbeddingEntry, NumbersReadBackAsWrittenAndRefuseWhatTheyCannotHold) {
    constexpr std::int64_t kTop = (std::int64_t(1) << 31) - 1;
    EmbeddingEntry e{kTop, -4, kTop - 1, kTranslationRenamingCost, std::int64_t(1) << 40, nullptr};
    EXPECT_EQ(e.position, kTop);
    EXPECT_EQ(e.depth + e.last, kTop - 5);
    e.renamingCost += 3;
    EXPECT_EQ(e.renamingCost * e.position, 5 * kTop);  // read as int64_t: no 32-bit product
    EXPECT_EQ(e.cost, std::int64_t(1) << 40);
    EXPECT_THROW(e.position = kTop + 1, std::length_error);
    EXPECT_THROW(e.depth -= kTop, std::length_error);
    EXPECT_EQ(e.position, kTop);  // a refused value leaves the field as it was
    EXPECT_EQ(e.depth, -4);
}

}  // namespace
