// The text leaves a positive rule keeps of the elements its patterns pass:
// elements bound inside one another (a chain of matches) give each its own
// tested text, in any order they are checked, whatever conditions read the
// kept value after the pattern; and a check for a caller that reads only
// the verdict (verifyUnread) passes the same elements without making them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "filter/ConditionCheckInternal.h"
#include "query/NodeLabel.h"
#include "regex/Regexp.h"
#include "xml/XML.h"

namespace {

using namespace axf::filter;
using axf::xml::Tree;
using axf::xml::TXNode;

// Builds trees with document labels, numbering the nodes as it makes them.
struct Labels {
    std::int64_t next = 1;
    const Tree* text(const std::string& t) { return axf::xml::text(axf::query::makeLabel(t, next++)); }
    const Tree* elem(const std::string& name, std::initializer_list<const Tree*> kids) {
        return axf::xml::elem(axf::query::makeLabel(name, next++), kids);
    }
};

// As the nested listitems of <parlist><text>wK</text><listitem>...: item k
// holds the text "w<k>" and item k+1; the innermost holds its text alone.
// Outermost first.
std::vector<const Tree*> listitemChain(int depth) {
    Labels l;
    std::vector<const Tree*> items(std::size_t(depth), nullptr);
    const Tree* inner = nullptr;
    for (int k = depth - 1; k >= 0; --k) {
        const Tree* w = l.text("w" + std::to_string(k));
        const Tree* parlist = inner ? l.elem("parlist", {w, inner}) : l.elem("parlist", {w});
        inner = items[std::size_t(k)] = l.elem("listitem", {parlist});
    }
    return items;
}

// Whether the pattern's match covers the whole text (as conditions test).
bool wholeMatch(const std::string& pattern, const std::string& text) {
    const std::optional<axf::regex::Regex> re = axf::regex::Regex::compile(pattern);
    const auto m = re->find(text);
    return m ? m->start == 0 && m->end == text.size() : text.empty();
}

// The triple an element bound to X keeps when every pattern passes its
// tested text: one text leaf of that text; else nothing.
std::string expectedKept(const Tree* element, const std::vector<std::string>& patterns) {
    const std::string tested = extractText(element);
    for (const std::string& p : patterns)
        if (!wholeMatch(p, tested)) return "rejected";
    return axf::query::escapeLabelValue(tested);
}

std::string keptOf(const std::optional<Association>& a) {
    if (!a || a->empty()) return "rejected";
    if (a->size() != 1 || (*a)[0].subtrees.size() != 1) return "not one subtree";
    const TXNode* t = std::get_if<TXNode>(&(*a)[0].subtrees[0]->value);
    return t && (*a)[0].subtrees[0]->isLeaf() ? t->text : "not a text leaf";
}

RuleConditions conditionsOf(const std::vector<std::string>& patterns, const std::vector<std::string>& expressions) {
    RuleConditions c;
    // Both lists hold the condition written last first.
    for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) c.regexConditions.push_back(RegexCondition{"X", *it});
    for (auto it = expressions.rbegin(); it != expressions.rend(); ++it)
        c.expressionConditions.push_back(ExpressionCondition{*it});
    return c;
}

const std::vector<std::string> kX = {"X"};

// Each listitem of a chain checked alone against one checker, outermost
// first (as results come) and innermost first, keeps a leaf of its own
// text: a pattern after the first, and an expression, read the kept text.
TEST(KeptText, NestedChainKeepsEachElementsText) {
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> expressions;
    };
    const std::vector<Case> cases = {
        {{"w.*"}, {}},         {{"w.*", ".*w3 .*"}, {}},  // the second reads the kept text
        {{".*w3 .*"}, {}},     {{"w.*"}, {"X = X"}},      // a kept text read as a value
        {{"(w[0-9]+ )+"}, {}},
    };
    for (int depth : {1, 4, 20, 90}) {
        const std::vector<const Tree*> items = listitemChain(depth);
        for (const Case& c : cases) {
            const RuleConditions conditions = conditionsOf(c.patterns, c.expressions);
            for (bool innermostFirst : {false, true}) {
                ConditionChecker checker(conditions, Polarity::Positive, kX);
                std::vector<const Tree*> order = items;
                if (innermostFirst) std::reverse(order.begin(), order.end());
                for (const Tree* item : order) {
                    const Association a{AssocTriple{"X", 4, {item}}};
                    EXPECT_EQ(keptOf(checker.verify(a)), expectedKept(item, c.patterns))
                        << "depth " << depth << ", " << c.patterns[0] << (innermostFirst ? ", innermost first" : "");
                }
            }
        }
    }
}

// A check that only decides keeps the same variables as verify, passing
// elements as nodes that fail where anything else reads them; verify of the
// same elements afterwards still hands out their text leaves.
TEST(KeptText, UnreadCheckDecidesAlikeAndMakesNoText) {
    const std::vector<const Tree*> items = listitemChain(30);
    const RuleConditions conditions = conditionsOf({".*w2[0-9] .*", ".*w29 .*"}, {});
    ConditionChecker checker(conditions, Polarity::Positive, kX);
    for (const Tree* item : items) {
        const Association a{AssocTriple{"X", 4, {item}}};
        const std::optional<Association> unread = checker.verifyUnread(a);
        const std::string expected = expectedKept(item, {".*w2[0-9] .*", ".*w29 .*"});
        if (expected == "rejected") {
            EXPECT_TRUE(!unread || unread->empty());
            continue;
        }
        ASSERT_TRUE(unread && unread->size() == 1 && (*unread)[0].subtrees.size() == 1);
        EXPECT_EQ((*unread)[0].name, "X");
        EXPECT_EQ((*unread)[0].number, 4);
        EXPECT_THROW(axf::xml::raiseIfFailure((*unread)[0].subtrees[0]->value), axf::InternalError);
        EXPECT_EQ(keptOf(checker.verify(a)), expected);
    }
    // A negated rule keeps the elements themselves either way.
    ConditionChecker negated(conditions, Polarity::Negated, kX);
    const Association a{AssocTriple{"X", 4, {items[0]}}};
    const std::optional<Association> unread = negated.verifyUnread(a);
    ASSERT_TRUE(unread && unread->size() == 1);
    EXPECT_EQ((*unread)[0].subtrees, std::vector<const Tree*>{items[0]});
}

// A stand-in whose texts are a piece of a shared text (SharedTextScope)
// keeps, where a pattern passes it, a leaf of its tested text; a second
// pattern tests that text as it tests the text leaf kept of the element
// itself, up to its last blank and no further.
TEST(KeptText, SecondPatternReadsAStandInsKeptTextAsTheElements) {
    const std::string shared = "d 12 x 7 ";
    const axf::xml::Tree* element =
        axf::xml::makeTree(axf::xml::ELNode{"e^2", {}},
                           {axf::xml::text("d^3"), axf::xml::text("12^4"), axf::xml::text("x^5"), axf::xml::text("7^6")});
    const axf::xml::Tree* standIn =
        axf::xml::makeTree(axf::xml::ELNode{"e^2", {}}, std::vector<const axf::xml::Tree*>{axf::xml::text("^3")});
    const std::string_view value = std::string_view(shared).substr(0, shared.size() - 1);
    SharedTexts texts;
    texts.insert(standIn, SharedText{value, shared, textHash(value)});
    for (const std::string second : {".*[0-9] ", ".*[0-9]  ", "d.*", ".*x.*"}) {
        // Listed as run: "d.*" first.
        RuleConditions conditions;
        conditions.regexConditions = {RegexCondition{"X", "d.*"}, RegexCondition{"X", second}};
        const auto verdict = [&](const Tree* t) {
            ConditionChecker checker(conditions, Polarity::Positive, kX);
            const std::optional<Association> a = checker.verify(Association{AssocTriple{"X", 1, {t}}});
            return a && !a->empty() ? std::to_string(a->front().subtrees.size()) : "none";
        };
        const std::string expected = verdict(element);
        EXPECT_EQ(expected, wholeMatch(second, shared) ? "1" : "none") << second;
        SharedTextScope scope(&texts);
        EXPECT_EQ(verdict(standIn), expected) << second;
    }
}

// Random trees of nested elements over a few texts, their elements bound
// together and alone in random orders: each kept leaf holds its element's
// own text, as a fresh derivation of that text gives it.
TEST(KeptText, RandomNestedElementsKeepTheirOwnTexts) {
    std::mt19937 rng(24931);
    const std::vector<std::string> texts = {"a", "b", "ab", "w3", "x^y"};
    const std::vector<std::vector<std::string>> patternSets = {
        {"[abw3 ]*"}, {".*ab .*"}, {"a.*", ".*b "}, {"(a |b |ab )+"}, {".*x\\^y .*"}};
    for (int round = 0; round < 40; ++round) {
        // Built bottom-up: each new element takes a run of the open trees.
        Labels l;
        std::vector<const Tree*> open, elements;
        for (int step = 0; step < 120; ++step) {
            if (rng() % 3 == 0 || open.empty()) {
                open.push_back(l.text(texts[rng() % texts.size()]));
                continue;
            }
            const std::size_t take = 1 + rng() % std::min<std::size_t>(open.size(), 4);
            std::vector<const Tree*> kids(open.end() - std::ptrdiff_t(take), open.end());
            open.resize(open.size() - take);
            const Tree* e = axf::xml::makeTree(axf::xml::ELNode{axf::query::makeLabel("e", l.next++), {}}, kids);
            open.push_back(e);
            elements.push_back(e);
        }
        if (elements.empty()) continue;
        const std::vector<std::string>& patterns = patternSets[std::size_t(round) % patternSets.size()];
        ConditionChecker checker(conditionsOf(patterns, {}), Polarity::Positive, kX);
        std::shuffle(elements.begin(), elements.end(), rng);
        // All together, then each alone in reverse.
        std::vector<std::string> expected;
        for (const Tree* e : elements)
            if (std::string k = expectedKept(e, patterns); k != "rejected") expected.push_back(k);
        const std::optional<Association> all = checker.verify(Association{AssocTriple{"X", 4, elements}});
        std::vector<std::string> got;
        if (all && !all->empty())
            for (const Tree* s : (*all)[0].subtrees) got.push_back(std::get<TXNode>(s->value).text);
        EXPECT_EQ(got, expected) << "round " << round;
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            EXPECT_EQ(keptOf(checker.verify(Association{AssocTriple{"X", 4, {*it}}})), expectedKept(*it, patterns))
                << "round " << round;
    }
}

}  // namespace
