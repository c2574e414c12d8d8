// The document tree built on request, and the element index merged one key
// at a time, against the whole tree and the whole merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/LargeStack.h"
#include "index/DocumentIndexer.h"
#include "index/ElementIndexInternal.h"
#include "query/MatchRemoval.h"
#include "xml/Show.h"

namespace {

using namespace axf::index;

std::string shown(const axf::xml::Tree* t) {
    std::string s;
    axf::xml::showAt(0, t, s);
    return s;
}

std::string shown(const axf::xml::TreeList& trees) {
    std::string s;
    for (const axf::xml::Tree* t : trees) s += shown(t) + ";";
    return s;
}

// Random documents of the vocabulary's names, with attributes, blank and
// '@' texts, empty elements and deep runs.
std::string randomDocument(std::mt19937& rng) {
    static const char* const names[] = {"site", "person", "persona", "name", "nome", "item", "articolo", "age"};
    std::string doc = "<site>";
    int open = 1;
    std::vector<std::string> stack{"site"};
    const int steps = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < steps; ++i) {
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0:
            case 1: {
                std::string n = names[rng() % 8];
                doc += "<" + n + (rng() % 3 == 0 ? " id=\"v" + std::to_string(i) + "\" age=\"\"" : "") + ">";
                stack.push_back(n);
                ++open;
                break;
            }
            case 2: doc += "<" + std::string(names[rng() % 8]) + (rng() % 2 ? " name=\"n^\\\"" : "") + "/>"; break;
            case 3:
                // Followed by an element, so that texts never run together.
                doc += rng() % 4 == 0 ? " \n " : (rng() % 3 == 0 ? "@nome" : "t^" + std::to_string(i));
                doc += "<age/>";
                break;
            default:
                if (open > 1) {
                    doc += "</" + stack.back() + ">";
                    stack.pop_back();
                    --open;
                }
        }
    }
    while (!stack.empty()) {
        doc += "</" + stack.back() + ">";
        stack.pop_back();
    }
    return doc;
}

TEST(DocumentTree, SonsAreThoseOfTheWholeTreeAndShareItsNodes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomDocument(rng);
        // Sons asked for before the whole tree exists, then the whole tree.
        IndexedDocument lazy = parseText(text);
        const std::int64_t n = std::int64_t(lazy.mapping.size());
        std::vector<axf::xml::TreeList> early;
        for (std::int64_t p = -1; p <= n + 1; p += 3) early.push_back(lazy.tree.sons(p));
        const axf::xml::Tree* root = lazy.tree.root();

        IndexedDocument whole = parseText(text);
        ASSERT_EQ(shown(whole.tree.root()), shown(root)) << text;
        std::size_t k = 0;
        for (std::int64_t p = -1; p <= n + 1; ++p) {
            const axf::xml::TreeList expected = axf::query::findSons(whole.tree.root(), p);
            const axf::xml::TreeList got = whole.tree.sons(p);
            ASSERT_EQ(shown(got), shown(expected)) << text << " at " << p;
            // Nodes are made once: the sons are the whole tree's own nodes.
            ASSERT_EQ(got, expected);
            if ((p + 1) % 3 == 0) {
                ASSERT_EQ(shown(early[k]), shown(expected)) << text << " at " << p;
                ASSERT_EQ(early[k++], axf::query::findSons(root, p));
            }
        }
    }
}

TEST(DocumentTree, EdgesOfTheTopLevel) {
    // No node: the tree "empty", answered by the tree alone.
    IndexedDocument none = parseText("<?xml version=\"1.0\"?>\n<!-- nothing -->");
    EXPECT_FALSE(none.tree.byPosition());
    EXPECT_EQ(shown(none.tree.root()), shown(axf::xml::elem("empty")));
    EXPECT_THROW(none.tree.sons(1), axf::InternalError);

    // A top-level element without children, then a text.
    IndexedDocument leaf = parseText("<a/>");
    EXPECT_EQ(shown(leaf.tree.root()), "Tree (ELNode \"a^1\" []) []");
    EXPECT_TRUE(leaf.tree.sons(1).empty());
    EXPECT_TRUE(leaf.tree.sons(2).empty());
}

// The name "n" followed by the number (built by appending: "n" + a
// temporary string trips a false warning of g++ 12).
std::string numberedName(std::int64_t i) {
    std::string name = "n";
    name += std::to_string(i);
    return name;
}

// A node's word holds an element's name number and count up to the largest
// its fields hold; past them each value is kept aside and read back alike,
// by the mapping, its reader, the tree and the indexes.
TEST(DocumentTree, NamesAndCountsPastTheirFieldsAreKeptAside) {
    constexpr std::int64_t kLargestCount = (std::int64_t(1) << 20) - 2;
    constexpr std::uint32_t kLargestName = (1u << 11) - 2;
    Mapping m;
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t i = 0; i <= kLargestName + 2; ++i) numbers.push_back(m.nameNumber(numberedName(i)));
    const std::pair<std::uint32_t, std::int64_t> elements[] = {
        {0, 0},
        {kLargestName, kLargestCount},
        {kLargestName + 1, kLargestCount + 1},
        {kLargestName + 2, std::int64_t(1) << 40},
        {7, kLargestCount + 1},
        {kLargestName + 1, 3},
    };
    // Counts set in the reverse of position order, as elements close.
    for (const auto& e : elements) m.pushName(numbers[e.first]);
    for (std::size_t i = std::size(elements); i-- > 0;) m.setAfter(1 + i, elements[i].second);
    m.pushText("t");
    m.finishBuilding();
    const Mapping::Reader reader = m.reader();
    for (std::size_t i = 0; i < std::size(elements); ++i) {
        const std::size_t p = 1 + i;
        const std::string name = numberedName(elements[i].first);
        EXPECT_EQ(m[p], name) << p;
        EXPECT_EQ(reader[p], name) << p;
        EXPECT_EQ(m.nameAt(p), numbers[elements[i].first]) << p;
        EXPECT_EQ(reader.nameAt(p), numbers[elements[i].first]) << p;
        EXPECT_EQ(m.last(p), std::int64_t(p) + elements[i].second) << p;
        EXPECT_EQ(reader.last(p), std::int64_t(p) + elements[i].second) << p;
        EXPECT_FALSE(m.isText(p));
    }
    EXPECT_TRUE(m.isText(7));
    EXPECT_EQ(m.nameAt(7), Mapping::kNoName);
    EXPECT_EQ(m.last(7), 7);
    EXPECT_EQ(m[7], "t");
}

// Documents with more names than a word holds (refused at the first lookup,
// but walked whole), and elements whose subtrees hold more nodes than a
// word counts, read as the tree they are: the built tree, and the element
// index where the names are known.
TEST(DocumentTree, DocumentsPastTheWordsFieldsReadWhole) {
    constexpr int kNames = 2100;
    std::string many = "<r>";
    for (int i = 0; i < kNames; ++i)
        many += "<n" + std::to_string(i) + " a=\"v\">t" + std::to_string(i) + "</n" + std::to_string(i) + ">";
    many += "</r>";
    IndexedDocument named = parseText(many);
    for (int i : {0, 2044, 2045, 2046, kNames - 1}) {    // n2045: name number 2047
        const std::int64_t p = 2 + 4 * std::int64_t(i);  // n_i, its "@a", "v", then its text
        const std::string name = numberedName(i);
        EXPECT_EQ(named.tree.label(p), name);
        EXPECT_EQ(named.tree.last(p), p + 3);
        EXPECT_EQ(shown(named.tree.subtree(p)),
                  "Tree (ELNode \"" + name + "^" + std::to_string(p) + "\" []) [Tree (ELNode \"@a^" + std::to_string(p + 1) +
                      "\" []) [Tree (TXNode \"v^" + std::to_string(p + 2) + "\") []],Tree (TXNode \"t" + std::to_string(i) + "^" +
                      std::to_string(p + 3) + "\") []]");
    }
    EXPECT_EQ(named.tree.last(1), 4 * std::int64_t(kNames) + 1);

    // person holds one node more than a word's count, site two more, item
    // just as many.
    constexpr std::int64_t kLargestCount = (std::int64_t(1) << 20) - 2;
    std::string wide = "<site><person><item>";
    for (std::int64_t i = 0; i < kLargestCount; ++i) wide += "<age/>";
    wide += "</item></person><name/></site>";
    IndexedDocument doc = parseText(wide);
    EXPECT_EQ(doc.tree.last(1), 3 + kLargestCount + 1);
    EXPECT_EQ(doc.tree.last(2), 3 + kLargestCount);
    EXPECT_EQ(doc.tree.last(3), 3 + kLargestCount);
    EXPECT_EQ(doc.tree.last(4), 4);
    EXPECT_EQ(doc.tree.label(3 + kLargestCount + 1), "name");
    for (const char* name : {"site", "person", "item", "name"}) {
        const IndexEntry* e = doc.elementIndex.find(name);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->exact.size(), 1u);
        EXPECT_EQ(e->exact[0].last, doc.tree.last(e->exact[0].position)) << name;
    }
    EXPECT_EQ(doc.elementIndex.find("name")->exact[0].depth, 2);
    EXPECT_EQ(doc.elementIndex.find("age")->exact.size(), std::size_t(kLargestCount));
}

// A chain deeper than the walk's stacks: its outer levels close last, and
// each level's count is read back.
TEST(DocumentTree, ChainsReadEveryLevelsLast) {
    constexpr int kLevels = 40000;
    std::string text;
    for (int i = 0; i < kLevels; ++i) text += "<a>";
    text += "t";
    for (int i = 0; i < kLevels; ++i) text += "</a>";
    IndexedDocument doc = parseText(text);
    ASSERT_EQ(doc.tree.size(), kLevels + 2);
    for (std::int64_t p : {std::int64_t(1), std::int64_t(2), std::int64_t(kLevels - 0x7FFF), std::int64_t(kLevels - 0x7FFE),
                           std::int64_t(kLevels - 0x7FFD), std::int64_t(kLevels)})
        EXPECT_EQ(doc.tree.last(p), kLevels + 1) << p;
    EXPECT_TRUE(doc.tree.isText(kLevels + 1));
    EXPECT_EQ(doc.tree.sons(kLevels - 0x7FFF).size(), 1u);
}

TEST(DocumentTree, DeepDocumentsAreBuiltWithoutRecursion) {
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</a>";
    IndexedDocument doc = parseText(text);
    ASSERT_EQ(doc.tree.sons(depth).size(), 1u);  // the innermost a holds the text
    EXPECT_EQ(shown(doc.tree.sons(depth)), "Tree (TXNode \"x^100001\") [];");
    const axf::xml::Tree* t = doc.tree.root();
    for (int i = 1; i < depth; ++i) t = t->kids[0];
    EXPECT_EQ(t, doc.tree.sons(depth - 1)[0]);
}

// Subtrees made before and after the nodes made outgrow their table and go
// to an array by position: every node is still made once and shared, and
// the tree reads as the search's.
TEST(DocumentTree, NodesMadeBeforeAndAfterTheyGoByPositionAreShared) {
    constexpr int kPersons = 6000;
    std::string text = "<site>";
    for (int i = 0; i < kPersons; ++i) text += "<person><name>t" + std::to_string(i % 7) + "</name>&#65;</person>";
    text += "</site>";
    IndexedDocument doc = parseText(text);
    ASSERT_EQ(doc.tree.size(), 2 + 4 * kPersons);
    // A few scattered subtrees first (person i stands at 2 + 4i, its name
    // and its "A" after it), then the children of the top element, then the
    // whole tree.
    struct Early {
        std::int64_t parent;
        std::size_t child;
        const axf::xml::Tree* tree;
    };
    std::vector<Early> early;
    for (std::int64_t p = 2; p < doc.tree.size(); p += 4 * 997) early.push_back({1, std::size_t(p - 2) / 4, doc.tree.subtree(p)});
    early.push_back({10, 0, doc.tree.subtree(11)});  // a name
    early.push_back({10, 1, doc.tree.subtree(13)});  // a text "A"
    const axf::xml::TreeList persons = doc.tree.sons(1);
    const axf::xml::Tree* root = doc.tree.root();
    IndexedDocument whole = parseText(text);
    ASSERT_EQ(shown(root), shown(whole.tree.root()));
    ASSERT_EQ(persons.size(), std::size_t(kPersons));
    for (const Early& e : early) EXPECT_EQ(e.tree, axf::query::findSons(root, e.parent)[e.child]) << e.parent;
    for (std::int64_t p = 2; p < doc.tree.size(); p += 4) {
        ASSERT_EQ(doc.tree.subtree(p), persons[std::size_t(p - 2) / 4]) << p;
        ASSERT_EQ(doc.tree.sons(p), axf::query::findSons(root, p)) << p;
    }
}

TEST(DocumentTree, NodesKeptByPositionInTheirTableAreSharedThroughItsGrowth) {
    // Names of every third person: thousands of nodes made, so the table of
    // nodes made grows several times, yet too few for the array by position.
    constexpr int kPersons = 20000;
    std::string text = "<site>";
    for (int i = 0; i < kPersons; ++i) text += "<person><name>t" + std::to_string(i) + "</name>&#65;</person>";
    text += "</site>";
    IndexedDocument doc = parseText(text);
    IndexedDocument whole = parseText(text);
    const axf::xml::TreeList wholePersons = axf::query::findSons(whole.tree.root(), 1);
    ASSERT_EQ(wholePersons.size(), std::size_t(kPersons));
    std::vector<const axf::xml::Tree*> names;
    for (int i = 0; i < kPersons; i += 3) names.push_back(doc.tree.subtree(3 + 4 * std::int64_t(i)));
    for (int i = 0; i < kPersons; i += 3) {
        const std::int64_t person = 2 + 4 * std::int64_t(i);
        const axf::xml::Tree* name = names[std::size_t(i / 3)];
        ASSERT_EQ(doc.tree.subtree(person + 1), name) << i;
        ASSERT_EQ(doc.tree.subtree(person + 2), name->children()[0]) << i;
    }
    // Their persons, made now (the nodes then go by position).
    for (int i = 0; i < kPersons; i += 3) {
        const std::int64_t person = 2 + 4 * std::int64_t(i);
        const axf::xml::Tree* name = names[std::size_t(i / 3)];
        const axf::xml::Tree* made = doc.tree.subtree(person);
        ASSERT_EQ(made->children()[0], name) << i;
        ASSERT_EQ(shown(made), shown(wholePersons[std::size_t(i)])) << i;
    }
    // The persons between, made only now, are not those of their neighbours.
    for (int i = 1; i < kPersons; i += 3)
        ASSERT_EQ(shown(doc.tree.subtree(2 + 4 * std::int64_t(i))), shown(wholePersons[std::size_t(i)]));
}

// The text index from the document tree: every text, whatever its first
// byte, in preorder, at depth 2 per element above it.
void textsOf(const axf::xml::Tree* t, std::int64_t depth, std::vector<std::string>& out) {
    if (const auto* x = std::get_if<axf::xml::TXNode>(&t->value)) {
        out.push_back(x->text + " at " + std::to_string(depth));
        return;
    }
    for (const axf::xml::Tree* c : t->children()) textsOf(c, depth + 2, out);
}

TEST(TextIndex, MadeOnFirstReadWithTheTreesTextsAndDepths) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const std::string text = randomDocument(rng);
        IndexedDocument doc = parseText(text);
        EXPECT_FALSE(doc.textIndex.isMade());
        std::vector<std::string> expected;
        textsOf(doc.tree.root(), 0, expected);
        std::vector<std::pair<std::int64_t, std::string>> filed;
        for (const IndexEntry& e : doc.textIndex.entries())
            for (const EmbeddingEntry& x : e.exact) {
                ASSERT_EQ(x.last, x.position);
                filed.emplace_back(x.position, documentLabel(e.key, x.position) + " at " + std::to_string(x.depth));
            }
        std::sort(filed.begin(), filed.end());
        std::vector<std::string> got;
        for (auto& f : filed) got.push_back(f.second);
        ASSERT_EQ(got, expected) << text;
    }
}

TEST(MergedElementIndex, KeysMergedOnLookupEqualTheWholeMerge) {
    std::mt19937 rng(11);
    auto same = [](const EntryList& a, const EntryList& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].position != b[i].position || a[i].renamingCost != b[i].renamingCost ||
                shown(a[i].tree) != shown(b[i].tree) || a[i].last != b[i].last || a[i].depth != b[i].depth)
                return false;
        return true;
    };
    for (int round = 0; round < 200; ++round) {
        const std::string text = randomDocument(rng);
        const Index whole = mergeIndex(buildIndexesDirect(removeLineBreaksAndTabs(text), text).elementIndex);
        IndexedDocument lazy = parseText(text);
        // Some keys looked up one at a time, then the rest at once.
        for (const IndexEntry& e : whole.entries()) {
            if (rng() % 2) continue;
            const IndexEntry* got = lazy.elementIndex.find(e.key);
            ASSERT_NE(got, nullptr);
            EXPECT_TRUE(same(got->exact, e.exact) && same(got->inexact, e.inexact)) << text << " key " << e.key;
        }
        EXPECT_EQ(lazy.elementIndex.find("absent"), nullptr);
        const Index& all = lazy.elementIndex.merged();
        ASSERT_EQ(all.size(), whole.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all.entries()[i].key, whole.entries()[i].key);
            EXPECT_TRUE(same(all.entries()[i].exact, whole.entries()[i].exact) &&
                        same(all.entries()[i].inexact, whole.entries()[i].inexact))
                << text;
        }
    }
}

// Released after a search, a list that takes a large part of the document
// is made again, the same, on the next lookup; a small one, or one merged
// with its translation's, stays where it is.
TEST(MergedElementIndex, LargeExactListsReleasedAreMadeAgainAlike) {
    std::string text = "<site><people>";
    for (int i = 0; i < 40000; ++i) text += "<person><name>n</name></person>";
    text += "</people><regions><item/></regions></site>";
    IndexedDocument doc = parseText(text);
    const std::string keys[] = {"person", "name", "item"};
    doc.elementIndex.prepareExact(keys);
    const EntryList persons = doc.elementIndex.findExact("person")->exact;
    const EmbeddingEntry* item = doc.elementIndex.findExact("item")->exact.data();
    const IndexEntry* names = doc.elementIndex.find("name");  // merged with its translation's
    const EmbeddingEntry* nameData = names->exact.data();
    doc.elementIndex.releaseLargeExactLists();
    EXPECT_EQ(names->exact.data(), nameData);
    EXPECT_EQ(doc.elementIndex.findExact("item")->exact.data(), item);
    const EntryList& again = doc.elementIndex.findExact("person")->exact;
    ASSERT_EQ(again.size(), persons.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        ASSERT_TRUE(again[i].position == persons[i].position && again[i].depth == persons[i].depth &&
                    again[i].last == persons[i].last && again[i].tree == persons[i].tree)
            << i;
}

// A list of a key's elements alone leaves out its attribute elements, made
// alone or with other lists, beside the whole list (neither moves the
// other); a key without attribute elements reads its one list; released
// when large, it is made again alike.
TEST(MergedElementIndex, ListsOfElementsAloneLeaveOutAttributeElements) {
    std::string text = "<site><people>";
    for (int i = 0; i < 40000; ++i) text += "<person><name>n</name></person><buyer person=\"p\"/>";
    text += "</people><item/><itemref item=\"i\"/><item/></site>";
    auto positionsOf = [](const EntryList& list) {
        std::vector<std::int64_t> out;
        for (const EmbeddingEntry& e : list) out.push_back(e.position);
        return out;
    };
    auto elementsOf = [&positionsOf](const IndexedDocument& doc, const EntryList& list) {
        std::vector<std::int64_t> out;
        for (std::int64_t p : positionsOf(list))
            if (doc.mapping[std::size_t(p)][0] != '@') out.push_back(p);
        return out;
    };
    for (const bool prepared : {false, true}) {
        IndexedDocument doc = parseText(text);
        const std::string keys[] = {"person", "name", "item"};
        const std::string alone[] = {"person", "name"};
        if (prepared) doc.elementIndex.prepareExact(keys, alone);
        const EntryList* persons = doc.elementIndex.findExactElements("person");
        ASSERT_NE(persons, nullptr);
        EXPECT_EQ(persons->size(), 40000u);
        const std::vector<std::int64_t> personPositions = positionsOf(*persons);
        const EntryList& whole = doc.elementIndex.findExact("person")->exact;
        EXPECT_EQ(whole.size(), 80000u);
        EXPECT_EQ(elementsOf(doc, whole), personPositions);
        // The list of elements stays where it was beside the whole one,
        // which later lookups read.
        EXPECT_EQ(positionsOf(*persons), personPositions);
        EXPECT_EQ(doc.elementIndex.findExactElements("person"), &whole);
        // No attribute element of that name: the one list.
        EXPECT_EQ(doc.elementIndex.findExactElements("name"), &doc.elementIndex.findExact("name")->exact);
        EXPECT_EQ(doc.elementIndex.findExactElements("absent"), nullptr);
        // The whole list made first: read as it is.
        EXPECT_EQ(doc.elementIndex.findExact("item")->exact.size(), 3u);
        EXPECT_EQ(doc.elementIndex.findExactElements("item"), &doc.elementIndex.findExact("item")->exact);
        doc.elementIndex.releaseLargeExactLists();
        EXPECT_EQ(positionsOf(*doc.elementIndex.findExactElements("person")), personPositions);
    }
}
}  // namespace
