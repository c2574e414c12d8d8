#include "app/FilterRun.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_set>
#include <variant>

#include "app/FilterRunInternal.h"
#include "app/Platform.h"
#include "app/QueryTreeEvaluation.h"
#include "app/ResultPrinter.h"
#include "app/UnreadTexts.h"
#include "common/ByteClass.h"
#include "common/Fatal.h"
#include "common/MessageText.h"
#include "filter/Exp.h"
#include "filter/FilterParser.h"
#include "filter/RuleReading.h"
#include "index/SourcePosition.h"
#include "index/SynonymClasses.h"
#include "index/TextsRead.h"
#include "query/DescendantWalk.h"
#include "query/TreeJoin.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;

namespace {

// How the messages about a document name an inline one and a nested rule's result.
const std::string inlineDocumentName = "inline document";
const std::string nestedResultName = "result of the nested filter";

bool isPlainElement(const Tree* t, std::string_view name) {
    const auto* el = std::get_if<ELNode>(&t->value);
    return el && el->name == name && el->attributes.empty();
}

// A message about a place in a document that is UTF-16 or UTF-32 text
// (looksLikeWideText) gets a note that says why it fails and what to do;
// any other message goes on as it is.
[[noreturn]] void throwWithEncodingNote(const Fatal& failure, bool wideText, const std::string& documentName) {
    const std::string_view message = failure.what();
    if (!wideText || !failure.note().empty() || !message.starts_with(documentName + ":")) throw failure;
    throw Fatal(std::string(message),
                "axfilter: note: the document " + documentName +
                    " is UTF-16 or UTF-32 text; axfilter reads a document one byte a character (ASCII, UTF-8, "
                    "Latin-1): convert it to UTF-8 first, e.g. iconv -f UTF-16 -t UTF-8 < FILE > NEW.xml (-f UTF-32 "
                    "for UTF-32)");
}

// The empty result, or a count: an element without children named
// "Empty Result", or "0000" with attributes.
bool isEmptyOrCount(const Tree* t) {
    const auto* el = std::get_if<ELNode>(&t->value);
    if (!el || !t->isLeaf()) return false;
    return (el->name == "Empty Result" && el->attributes.empty()) || (el->name == "0000" && !el->attributes.empty());
}

// Whether the rule's result reads of its matches nothing but their costs
// and how many they are: a count of exact matches without conditions, of
// one query or of an and, or or xor group of queries (whose combinations
// are counted from their operands' costs and counts, and whose result roots
// over the operands' trees are never read). A nested rule, which searches
// and prints within this rule's evaluation, reads its own trees
// (ReadTreesScope).
bool readsNoMatchTree(const filter::Rule& rule) {
    return rule.count.counts() && isExact(rule.kind) && rule.polarity == filter::Polarity::Positive && rule.conditions.empty();
}

// Whether the rule's result reads of its matches only their costs, how
// many they are and the nodes their variables bind: a count of one query's
// exact matches under conditions, over a document that no other rule makes
// (a nested rule searches, and prints, within this rule's evaluation).
bool readsOnlyBoundNodes(const filter::Rule& rule) {
    std::string_view group;
    return rule.count.counts() && isExact(rule.kind) && rule.polarity == filter::Polarity::Positive && !rule.conditions.empty() &&
           !isGroupRoot(rule.query, &group) && !std::holds_alternative<filter::NestedRule>(rule.source);
}

}  // namespace

ResultDocument evaluateRuleOnSource(const filter::Rule& rule, bool outermost, RunNotes* notes) {
    // The matches of a count that reads no tree share one (UnreadTreesScope).
    std::optional<query::UnreadTreesScope> treesUnread;
    if (readsNoMatchTree(rule)) treesUnread.emplace();
    // Those of a count that reads only their bound nodes make no roots
    // above them (ParentRootsUnreadScope).
    std::optional<query::ParentRootsUnreadScope> rootsUnread;
    if (readsOnlyBoundNodes(rule)) rootsUnread.emplace();
    Lazy<std::string> text;
    // A document text given by the user (a file's or an inline one) comes
    // here whole; a nested rule's result is printed by this program and
    // opens with its root's tag.
    std::optional<std::string> given;
    index::DocumentOrigin origin;  // names the document in its messages
    if (const auto* file = std::get_if<filter::DocumentFile>(&rule.source)) {
        // The file is opened and read now, before anything is printed.
        origin.name = cutForMessage(file->path, kQuotedPathBytes);
        origin.texts = textLabelsRead(rule);
        if (isExact(rule.kind) && rule.polarity == filter::Polarity::Positive && rule.conditions.empty() && !rule.count.counts())
            index::fitWalkToExactListing(origin, rule.query);
        DocumentFile document(file->path);
        if (document.readsInParts()) {
            // Read a window at a time as it is indexed: nothing holds the
            // whole text. Every byte of the file is still read before the
            // run goes on, so that a failure to read it comes before any
            // other.
            document.startReadingInParts();
            origin.leadingBytes = document.byteOrderMarkBytes();
            origin.source = &document;
            ResultDocument result;
            try {
                result = evaluateRule(rule, Lazy<std::string>::ready(std::string()), outermost, origin);
            } catch (const Fatal& e) {
                document.readToEnd();
                throwWithEncodingNote(e, document.wideText(), origin.name);
            } catch (...) {
                document.readToEnd();
                throw;
            }
            document.readToEnd();
            if (notes)
                if (auto note = noElementNote(document.sighting(), origin.name)) notes->push_back(std::move(*note));
            return result;
        }
        given = document.readWhole();
        if (notes)
            if (auto note = noElementNote(*given, origin.name)) notes->push_back(std::move(*note));
        const bool wideText = document.wideText();
        const std::size_t size = given->size();
        text = Lazy<std::string>::ready(skipByteOrderMark(std::move(*given)));
        origin.leadingBytes = size - text.get().size();
        try {
            return evaluateRule(rule, text, outermost, origin);
        } catch (const Fatal& e) {
            throwWithEncodingNote(e, wideText, origin.name);
        }
    } else if (const auto* nestedRule = std::get_if<filter::NestedRule>(&rule.source)) {
        // The nested rule's files are opened now; its evaluation waits until
        // its document text is needed.
        ResultDocument nested;
        {
            const query::ReadTreesScope treesRead;
            nested = evaluateRuleOnSource(*nestedRule->rule, false, notes);
        }
        origin.name = nestedResultName;
        // A nested result that lists nothing (the empty result or a count)
        // serves as an empty document.
        text = makeLazy([nested]() -> std::string {
            const query::ReadTreesScope treesRead;
            if (nested.tree && isEmptyOrCount(nested.tree)) return {};
            return showResultDocument(0, false, nested);
        });
    } else {
        given = std::get<filter::InlineDocument>(rule.source).text;
        origin.name = inlineDocumentName;
    }
    // A byte-order mark is not part of the document: it goes before anything reads the text.
    if (given) {
        const std::size_t size = given->size();
        text = Lazy<std::string>::ready(skipByteOrderMark(std::move(*given)));
        origin.leadingBytes = size - text.get().size();
    }
    return evaluateRule(rule, text, outermost, origin);
}

std::optional<std::string> noElementNote(const ElementSighting& seen, std::string_view name) {
    if (seen.element) return std::nullopt;
    std::string shown(name);
    return "axfilter: note: the document " + shown + (seen.blank ? " is empty" : " holds no element") +
           ": nothing in it can match";
}

std::optional<std::string> noElementNote(std::string_view text, std::string_view name) {
    ElementSighting seen;
    seen.see(text);
    return noElementNote(seen, name);
}

namespace {

bool isLogicGroup(const Tree* t) { return isPlainElement(t, "and") || isPlainElement(t, "or") || isPlainElement(t, "xor"); }

// A query tag's name without its selector ("name" of "name[2]").
std::string_view tagName(std::string_view tag) { return tag.substr(0, tag.find('[')); }

// The whole queries under a top made of `and` groups, in the order a joined
// result's root lists them (the numbers are their written order). Joining
// two results keeps a plain query before a joined one's queries and puts a
// plain query joined on the right first: and(A, B, C) lists C, A, B. Empty
// where the top holds an `or` or an `xor`, whose results decide their order.
struct JoinedOrder {
    bool joined = false;  // a root over the queries, not one query's own tree
    std::deque<std::size_t> queries;
};

std::optional<JoinedOrder> joinedOrder(const Tree* t, std::size_t& next) {
    if (isLogicGroup(t) && !t->children().empty()) {
        if (!isPlainElement(t, "and")) return std::nullopt;
        std::optional<JoinedOrder> folded;
        for (const Tree* operand : t->children()) {
            std::optional<JoinedOrder> right = joinedOrder(operand, next);
            if (!right) return std::nullopt;
            if (!folded) {
                folded = std::move(right);
                continue;
            }
            if (!folded->joined && right->joined) {
                right->queries.push_front(folded->queries.front());
                folded = std::move(right);
            } else if (folded->joined && !right->joined) {
                folded->queries.push_front(right->queries.front());
            } else {
                folded->queries.insert(folded->queries.end(), right->queries.begin(), right->queries.end());
            }
            folded->joined = true;
        }
        return folded;
    }
    return JoinedOrder{false, {next++}};
}

void addVariableNames(const Tree* t, std::vector<std::string>& names) {
    std::vector<const Tree*> todo{t};
    while (!todo.empty()) {
        const Tree* node = todo.back();
        todo.pop_back();
        if (const auto* el = std::get_if<ELNode>(&node->value))
            for (const auto& [key, value] : el->attributes)
                if (key == "var") names.push_back(value);
        for (const Tree* kid : node->children()) todo.push_back(kid);
    }
}

// The variables of a query joined under a top `and` that bind nothing: a
// result's variables are found walking its tree in order with the variables
// in written order, so a query listed after a query written later has had
// its variables passed over.
void noteVariablesBindingNothing(const filter::Rule& rule, RunNotes& notes) {
    if (!isLogicGroup(rule.query)) return;
    std::size_t count = 0;
    std::optional<JoinedOrder> order = joinedOrder(rule.query, count);
    if (!order || !order->joined) return;
    std::vector<bool> binds(count, false);
    std::size_t highest = 0;
    for (std::size_t i = 0; i < order->queries.size(); ++i) {
        const std::size_t query = order->queries[i];
        binds[query] = i == 0 || query > highest;
        highest = std::max(highest, query);
    }
    std::vector<const Tree*> queries;
    std::vector<const Tree*> todo{rule.query};
    while (!todo.empty()) {
        const Tree* t = todo.back();
        todo.pop_back();
        if (!isLogicGroup(t) || t->children().empty()) {
            queries.push_back(t);
            continue;
        }
        std::span<const Tree* const> kids = t->children();
        for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) todo.push_back(*kid);  // in written order
    }
    std::vector<std::string> bound;
    std::vector<std::string> unbound;
    for (std::size_t i = 0; i < queries.size(); ++i) addVariableNames(queries[i], binds[i] ? bound : unbound);
    std::unordered_set<std::string_view> seen(bound.begin(), bound.end());
    std::vector<std::string_view> names;
    for (const std::string& name : unbound)
        if (seen.insert(name).second) names.push_back(name);
    if (names.empty()) return;
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + cutForMessage(names[i]);
    const bool one = names.size() == 1;
    notes.push_back("axfilter: note: the variable" + std::string(one ? " " : "s ") + listed + (one ? " binds" : " bind") +
                    " nothing: the joined results of the top and list a later query before the one holding " +
                    (one ? "it" : "them") + " (" + (one ? "it prints" : "they print") + " without content and conditions over " +
                    (one ? "it" : "them") +
                    " fail); nest the queries to the right, as in and(A, and(B, C)), to bind every variable");
}

}  // namespace

void noteRuleMistakes(const filter::Rule& rule, RunNotes& notes) {
    // Each tag once; past kMostTagsNoted of them, one line counts the rest.
    constexpr std::size_t kMostTagsNoted = 10;
    std::unordered_set<std::string_view> reported;
    std::vector<const filter::Rule*> rules{&rule};
    while (!rules.empty()) {
        const filter::Rule* r = rules.back();
        rules.pop_back();
        std::vector<const Tree*> todo{r->query};
        while (!todo.empty()) {
            const Tree* t = todo.back();
            todo.pop_back();
            std::span<const Tree* const> kids = t->children();
            for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) todo.push_back(*kid);  // in written order
            const auto* el = std::get_if<ELNode>(&t->value);
            if (!el || isLogicGroup(t)) continue;
            std::string_view name = tagName(el->name);
            if (index::lookupVocabulary(name) || !reported.insert(name).second) continue;
            if (reported.size() <= kMostTagsNoted)
                notes.push_back("axfilter: note: the query tag \"" + cutForMessage(name) +
                                "\" is not in the tag vocabulary: no document can hold it");
        }
        noteVariablesBindingNothing(*r, notes);
        // A condition that reads no variable is never evaluated: it keeps
        // every result, which is rarely what was meant.
        for (const filter::ExpressionCondition& condition : r->conditions.expressionConditions)
            if (filter::expressionVariables(condition.text).empty())
                notes.push_back("axfilter: note: the condition &" + cutForMessage(condition.text) +
                                "& reads no variable: it is not checked and keeps every result");
        if (const auto* nested = std::get_if<filter::NestedRule>(&r->source)) {
            rules.push_back(nested->rule.get());
        } else if (const auto* inlineDocument = std::get_if<filter::InlineDocument>(&r->source)) {
            const std::string& text = inlineDocument->text;
            if (text.empty() || text[0] != '<')
                notes.push_back("axfilter: note: in '" + cutForMessage(text) +
                                "' is an inline document holding only a text, with no element: to read a file, write in file '" +
                                cutForMessage(text) + "'");
        }
    }
    if (reported.size() > kMostTagsNoted)
        notes.push_back("axfilter: note: and " + std::to_string(reported.size() - kMostTagsNoted) +
                        " more query tags outside the tag vocabulary");
}

namespace {

// A text as the C stream functions write it: up to its first NUL byte.
std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Flushes stdout, then gives the message and its note, each followed by a
// newline: status 1. A failure to flush stdout comes first.
RunEnd failureEnd(std::string_view message, std::string_view note = {}) {
    RunEnd end{1, {}};
    try {
        out().flush();
    } catch (const Fatal& e) {
        end.failureText.append(upToNul(e.what())).push_back('\n');
    } catch (const std::bad_alloc&) {
        // The writer itself could not be made: the run failed before it
        // printed anything, so nothing is left to flush.
    }
    end.failureText.append(upToNul(message)).push_back('\n');
    if (!note.empty()) end.failureText.append(upToNul(note)).push_back('\n');
    return end;
}

}  // namespace

RunEnd runReportingFailures(const std::function<int()>& run) {
    try {
        return RunEnd{run(), {}};
    } catch (const Fatal& e) {
        return failureEnd(e.what(), e.note());
    } catch (const InternalError& e) {
        return failureEnd(e.what());
    } catch (const std::bad_alloc&) {
        return failureEnd("out of memory");
    } catch (const std::length_error&) {
        // A size past what a container can hold: the same failure as an
        // allocation that fails.
        return failureEnd("out of memory");
    } catch (const std::exception& e) {
        return failureEnd(std::string("axfilter: unexpected error: ") + e.what());
    } catch (...) {
        return failureEnd("axfilter: unexpected error");
    }
}

int filterXML(std::string_view filterText, Sink& sink, RunNotes* notes) {
    filter::ParseResult parsed = filter::parseFilter(filterText);
    if (auto* fail = std::get_if<filter::ParseFail>(&parsed)) {
        sink.write("Attention ");
        sink.write(fail->message);
        sink.write("\n");
        if (notes)
            for (std::string& line : fail->explanation) notes->push_back(std::move(line));
        return 1;
    }
    const filter::Rule rule = filter::readRule(std::get<filter::ParseOk>(parsed).tree);
    if (notes) noteRuleMistakes(rule, *notes);
    ClockTime first = getClockTime();
    ResultDocument result = evaluateRuleOnSource(rule, true, notes);
    writeResultDocument(0, true, result, sink);
    sink.write("\n");
    ClockTime second = getClockTime();
    sink.write("Ricerca embedding, tempo impiegato:\n");
    sink.write(timeDiffText(first, second));
    sink.write("\n");
    return 0;
}

}  // namespace axf::app
