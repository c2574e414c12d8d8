/*
 * Parses the text of a regular expression into a tree of matchers by recursive descent. A rule
 * takes a state, which pairs the option settings in force with the text still to read, and returns
 * a value with the state after it, or nothing. States are passed by const reference and copied, so
 * a rule that fails leaves its caller free to try another from the same place. Control runs from
 * parseTextPattern through alternationRule, branch, piece and pieceBody, and groupUnit leads back
 * to alternationRule for a nested group. Options travel with the state, so a setting made inside a
 * group or branch still holds in the text after it. The pattern is legal only if the rules use up
 * the whole text.
 */
#include "regex/TextSyntaxParser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

#include "common/ByteClass.h"
#include "common/LargeStack.h"
#include "regex/Assertions.h"
#include "regex/TextSyntaxParserInternal.h"

namespace axf::regex {

namespace {

// The rules here take the caller's lists and the parser state (fns, as, s).
// A rule whose entry for tests (TextSyntaxParserInternal.h) has the plain name
// carries a P suffix (litCharP behind litChar).
using Tree = AbsTree<char>;
using S = ParserState;

// Bytes from 128 up are negative where char is signed; this maps them to 128..255, so that they
// can index a table and compare in code order.
unsigned char u8(char c) { return static_cast<unsigned char>(c); }

// ---------------------------------------------------------------------------
// Character predicates are materialised into a table of the 256 bytes once,
// when a class or literal is parsed; the search then tests one entry.

struct ByteTable {
    std::array<bool, 256> in{};
};

// Runs f on all 256 bytes before it returns, so f may refer to locals of the caller. The predicate
// holds the table through a shared pointer to const, and its copies share that one table.
template <class F>
CharPred tablePred(F&& f) {
    auto t = std::make_shared<ByteTable>();
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c) t->in[c] = f(static_cast<unsigned char>(c));
    return [t = std::shared_ptr<const ByteTable>(std::move(t))](const char& x) { return t->in[u8(x)]; };
}

// The characters that litCharP takes only behind a backslash. '{', '<' and the blank are not among
// them, so they are read as plain text wherever no quantifier, user matcher or group name claims
// them first.
bool isSpecial(char c) {
    switch (c) {
        case '$':
        case '.':
        case '*':
        case '+':
        case '?':
        case '@':
        case '|':
        case '(':
        case ')':
        case '^':
        case '[':
        case ']':
        case '\\': return true;
        default: return false;
    }
}

bool isClassEscape(char c) {
    switch (c) {
        case 'w':
        case 'W':
        case 's':
        case 'S':
        case 'd':
        case 'D': return true;
        default: return false;
    }
}

// Escapes that litCharP must leave alone: class escapes, word boundaries, the anchors \A and \Z,
// and digits. A backslash before another character gives that character itself, so "\." reads '.'
// and "\n" reads the letter n.
bool isRefusedLitEscape(char c) {
    return isClassEscape(c) || c == 'b' || c == 'B' || c == 'A' || c == 'Z' || (c >= '0' && c <= '9');
}

// The character c, read from the first n tokens.
ParseResult<char> charRead(const S& s, char c, std::size_t n) { return std::make_pair(c, detail::advance(s, n)); }

// ---------------------------------------------------------------------------
// Characters, escapes, option groups, assertion tokens

using F = TextFns;      // the user matchers
using A = TextAsserts;  // the user assertions

// Reads one character outside brackets. A backslash that ends the text has nothing to escape and
// is refused.
ParseResult<char> litCharP(const F&, const A&, const S& s) {
    std::string_view t = s.tokens;
    if (t.empty()) return std::nullopt;
    if (!isSpecial(t[0])) return charRead(s, t[0], 1);
    if (t[0] == '\\' && t.size() >= 2 && !isRefusedLitEscape(t[1])) return charRead(s, t[1], 2);
    return std::nullopt;
}

// Reads one character inside brackets, where just ']' and the backslash are special. '^', '-' and
// '[' are plain here, and "\b", refused by litCharP, is the letter b.
ParseResult<char> classCharP(const F&, const A&, const S& s) {
    std::string_view t = s.tokens;
    if (t.empty()) return std::nullopt;
    if (t[0] != ']' && t[0] != '\\') return charRead(s, t[0], 1);
    if (t[0] == '\\' && t.size() >= 2 && !isClassEscape(t[1])) return charRead(s, t[1], 2);
    return std::nullopt;
}

// An upper-case letter gives the complement of its lower-case partner over all 256 bytes.
CharPred shorthandPred(char letter) {
    switch (letter) {
        case 'w': return tablePred([](unsigned char c) { return isWordChar(static_cast<char>(c)); });
        case 'W': return tablePred([](unsigned char c) { return !isWordChar(static_cast<char>(c)); });
        case 's': return tablePred([](unsigned char c) { return isSpaceByte(c); });
        case 'S': return tablePred([](unsigned char c) { return !isSpaceByte(c); });
        case 'd': return tablePred([](unsigned char c) { return isDigitByte(c); });
        case 'D': return tablePred([](unsigned char c) { return !isDigitByte(c); });
        default: throw InternalError("shorthandPred: not a class escape");
    }
}

// Reads a class escape both as an atom and as an item of a bracket class. The six tables are built
// on the first call and shared by the patterns parsed later.
ParseResult<CharPred> shorthandClassP(const F&, const A&, const S& s) {
    // The order must be that of the letters string below, whose index picks the predicate: 's' is
    // at 2, and preds[2] is the one for 's'.
    static const std::array<CharPred, 6> preds = {shorthandPred('w'), shorthandPred('W'), shorthandPred('s'),
                                                  shorthandPred('S'), shorthandPred('d'), shorthandPred('D')};
    std::string_view t = s.tokens;
    if (t.size() < 2 || t[0] != '\\') return std::nullopt;
    static constexpr std::string_view letters = "wWsSdD";
    std::size_t k = letters.find(t[1]);
    if (k == std::string_view::npos) return std::nullopt;
    return std::make_pair(preds[k], detail::advance(s, 2));
}

// A blank, one or more word characters, '@'; the name.
ParseResult<std::string> subexpNameP(const F&, const A&, const S& s) {
    // For " id@(x)" the scan stops at i = 3 on '@', the name is the 2 characters from index 1, and
    // 4 characters are used up, which leaves "(x)".
    std::string_view t = s.tokens;
    if (t.empty() || t[0] != ' ') return std::nullopt;
    std::size_t i = 1;
    while (i < t.size() && isWordChar(t[i])) ++i;
    // Refuses an empty name, and a blank followed by a word without '@', which is then free to be
    // read as literal text.
    if (i == 1 || i >= t.size() || t[i] != '@') return std::nullopt;
    return std::make_pair(std::string(t.substr(1, i - 1)), detail::advance(s, i + 1));
}

// No name here begins another, so the order of the search does not matter. A name added here needs
// its case in optionSetting too, which throws for one it does not know.
constexpr std::array<std::string_view, 5> kOptionNames = {"Case_Insensitive", "Case_Sensitive", "Default_Line", "Multi_Line",
                                                          "Single_Line"};

ParseResult<std::string> flagNameP(const F&, const A&, const S& s) {
    // Taking substr from position 0 is valid on a short or empty text: it yields fewer characters,
    // which then compare unequal.
    for (std::string_view name : kOptionNames)
        if (s.tokens.substr(0, name.size()) == name) return std::make_pair(std::string(name), detail::advance(s, name.size()));
    return std::nullopt;
}

// The key and value that an option name sets.
std::pair<std::string, MatcherFlag> optionSetting(const std::string& name) {
    // Case and line settings have separate keys, so choosing one kind leaves the other as it was.
    if (name == "Case_Insensitive") return {"case", MatcherFlag::Case_Insensitive};
    if (name == "Case_Sensitive") return {"case", MatcherFlag::Case_Sensitive};
    if (name == "Default_Line") return {"line", MatcherFlag::Default_Line};
    if (name == "Multi_Line") return {"line", MatcherFlag::Multi_Line};
    if (name == "Single_Line") return {"line", MatcherFlag::Single_Line};
    throw InternalError("optionSetting: not an option name");
}

// The state with the settings of the names applied in order.
S applyOptions(const std::vector<std::string>& names, const S& s) {
    // Works on a copy, since earlier states share the old settings and a rule may go back to one
    // of them when a later step fails.
    FlagEnv env = *s.env;
    for (const std::string& n : names) {
        auto [key, value] = optionSetting(n);
        env = addToFM([](const std::string& a, const std::string& b) { return a == b; }, std::move(env), key, value);
    }
    return S{std::make_shared<const FlagEnv>(std::move(env)), s.tokens};
}

// "(?" then one or more names, each optionally followed by ',', then ")".
ParseResult<std::vector<std::string>> optionGroupP(const F& fns, const A& as, const S& s) {
    // The settings are applied only once ')' is seen, so a malformed group changes nothing. "(?="
    // also starts this way, but no option name follows it, and it is left to userAssertP.
    if (s.tokens.size() < 2 || s.tokens[0] != '(' || s.tokens[1] != '?') return std::nullopt;
    std::vector<std::string> names;
    S at = detail::advance(s, 2);
    while (auto n = flagNameP(fns, as, at)) {
        names.push_back(std::move(n->first));
        at = std::move(n->second);
        // The comma is optional after a name, the last one included:
        // "(?Case_Sensitive,Multi_Line)" and "(?Multi_Line,)" are both read.
        if (!at.tokens.empty() && at.tokens[0] == ',') at = detail::advance(at, 1);
    }
    if (names.empty() || at.tokens.empty() || at.tokens[0] != ')') return std::nullopt;
    return std::make_pair(names, applyOptions(names, detail::advance(at, 1)));
}

// Zero or more option groups; the state after them.
S optionGroupsP(const F& fns, const A& as, const S& s) {
    // A group that is read uses up at least its brackets and a name, so the loop ends.
    S at = s;
    while (auto g = optionGroupP(fns, as, at)) at = std::move(g->second);
    return at;
}

Matcher<char> wordBoundaryMatcher(char c) {
    if (c == 'b') return doAssert<char>(wordBound);
    if (c == 'B') return doAssert<char>(notWordBound);
    throw InternalError("wordBoundaryMatcher: not b or B");
}

// Reads "(?=n)" and hands the text behind it to the parser of user assertion n, which may read
// more of the pattern itself. The parse goes on from the state that this parser returns.
ParseResult<Matcher<char>> userAssertP(const F& fns, const A& as, const S& s) {
    if (s.tokens.substr(0, 3) != "(?=") return std::nullopt;
    auto n = detail::readNumeral(detail::advance(s, 3), true);
    if (!n || n->second.tokens.empty() || n->second.tokens[0] != ')') return std::nullopt;
    auto a = lookupAssertion(n->first)(fns, as, detail::advance(n->second, 1));
    if (!a) return std::nullopt;
    return std::make_pair(doAssert<char>(a->first), std::move(a->second));
}

ParseResult<Matcher<char>> wordBoundaryP(const F&, const A&, const S& s) {
    std::string_view t = s.tokens;
    if (t.size() < 2 || t[0] != '\\' || (t[1] != 'b' && t[1] != 'B')) return std::nullopt;
    return std::make_pair(wordBoundaryMatcher(t[1]), detail::advance(s, 2));
}

ParseResult<Matcher<char>> assertTokenP(const F& fns, const A& as, const S& s) {
    if (auto r = userAssertP(fns, as, s)) return r;
    return wordBoundaryP(fns, as, s);
}

// ---------------------------------------------------------------------------
// Bracket classes

bool isCaseInsensitive(MatcherFlag f) { return f == MatcherFlag::Case_Insensitive; }

// Declared ahead, because the bracket rules that follow build their predicates with them.
CharPred rangesPredP(MatcherFlag flag, const std::vector<CharRange>& ranges);
CharPred charsPredP(MatcherFlag flag, const std::string& chars);
CharPred classPredP(const std::vector<char>& carets, const std::vector<CharPred>& items);

// classChar '-' classChar
ParseResult<CharRange> oneRange(const F& fns, const A& as, const S& s) {
    // In "a-]" the ']' is not a class character, so no range is read and charRunP takes 'a' and
    // '-' as plain characters.
    auto lo = classCharP(fns, as, s);
    if (!lo || lo->second.tokens.empty() || lo->second.tokens[0] != '-') return std::nullopt;
    auto hi = classCharP(fns, as, detail::advance(lo->second, 1));
    if (!hi) return std::nullopt;
    return std::make_pair(CharRange{lo->first, hi->first}, std::move(hi->second));
}

// Reads as many ranges in a row as it can. Of "a-z0-9_" it takes two and leaves '_' for the next
// item.
ParseResult<CharPred> rangeRunP(MatcherFlag flag, const F& fns, const A& as, const S& s) {
    std::vector<CharRange> ranges;
    S at = s;
    while (auto r = oneRange(fns, as, at)) {
        ranges.push_back(r->first);
        at = std::move(r->second);
    }
    if (ranges.empty()) return std::nullopt;
    return std::make_pair(rangesPredP(flag, ranges), std::move(at));
}

// Takes class characters up to ']' or a class escape. '-' is a plain character to this rule, so
// for "a-z" it would return the three characters 'a', '-' and 'z'.
ParseResult<CharPred> charRunP(MatcherFlag flag, const F& fns, const A& as, const S& s) {
    std::string chars;
    S at = s;
    while (auto c = classCharP(fns, as, at)) {
        chars += c->first;
        at = std::move(c->second);
    }
    if (chars.empty()) return std::nullopt;
    return std::make_pair(charsPredP(flag, chars), std::move(at));
}

// Ranges must be tried before plain characters, since charRunP accepts whatever starts a range and
// would use up its '-' as well.
ParseResult<CharPred> classItemP(MatcherFlag flag, const F& fns, const A& as, const S& s) {
    if (auto r = shorthandClassP(fns, as, s)) return r;
    if (auto r = rangeRunP(flag, fns, as, s)) return r;
    return charRunP(flag, fns, as, s);
}

// '[' ['^'] item+ ']'
ParseResult<CharPred> bracketClassP(MatcherFlag flag, const F& fns, const A& as, const S& s) {
    if (s.tokens.empty() || s.tokens[0] != '[') return std::nullopt;
    S at = detail::advance(s, 1);
    std::vector<char> carets;
    // A caret negates only directly after '['; further on, classCharP reads it as a plain
    // character.
    if (!at.tokens.empty() && at.tokens[0] == '^') {
        carets.push_back('^');
        at = detail::advance(at, 1);
    }
    std::vector<CharPred> items;
    while (auto item = classItemP(flag, fns, as, at)) {
        items.push_back(std::move(item->first));
        at = std::move(item->second);
    }
    // "[]" and "[^]" have no item, as ']' needs a backslash to be one, and so they are refused.
    // '[' is not a literal either, so a failed class cannot be read as text.
    if (items.empty() || at.tokens.empty() || at.tokens[0] != ']') return std::nullopt;
    CharPred p = classPredP(carets, items);
    // Flattens the items and the negation into one table, so a test in the search costs one lookup
    // however many items were written. Holding p by reference is fine, since the table is filled
    // before p goes out of scope.
    return std::make_pair(tablePred([&p](unsigned char c) { return p(static_cast<char>(c)); }), detail::advance(at, 1));
}

CharPred orPredP(CharPred p, CharPred q) {
    return [p = std::move(p), q = std::move(q)](const char& x) { return p(x) || q(x); };
}

// Matches when one of the items does. A caret negates the union as a whole: "[^a-c\d]" takes a
// byte that is neither in a-c nor a digit.
CharPred classPredP(const std::vector<char>& carets, const std::vector<CharPred>& items) {
    // bracketClassP and rangeRunP return before this point when they have read no item.
    if (items.empty()) throw InternalError("classPredP: no item");
    // Joined from the right, tested in written order; flat over the items.
    CharPred joined = [items](const char& x) {
        for (const CharPred& p : items)
            if (p(x)) return true;
        return false;
    };
    if (carets.empty()) return joined;
    return [joined = std::move(joined)](const char& x) { return !joined(x); };
}

// Both ends belong to the range. With the ends reversed, as in "z-a", no byte passes both
// comparisons and the range matches nothing.
CharPred exactRangeP(CharRange r) {
    unsigned char lo = u8(r.lo), hi = u8(r.hi);
    return [lo, hi](const char& x) { return lo <= u8(x) && u8(x) <= hi; };
}

// Up to three spans of codes, plus "every lower-case letter" or "the other
// case of x lies in the range".
struct NoCaseRule {
    // Three spans are enough for the fullest case in noCaseRangeP. add does not check the limit,
    // so a case that needs more must enlarge the array.
    std::array<std::pair<int, int>, 3> spans{};
    int count = 0;
    bool lowerLetters = false;
    bool otherCase = false;
    // Used only with otherCase: the ends of the range in which the other case is looked up.
    int lo = 0, hi = 0;

    void add(int a, int b) { spans[count++] = {a, b}; }
    bool operator()(unsigned char x) const {
        // Both ends of a span count, and one whose first code is above its last matches nothing.
        for (int k = 0; k < count; ++k)
            if (spans[k].first <= x && x <= spans[k].second) return true;
        if (lowerLetters && isLowerByte(x)) return true;
        if (otherCase) {
            int l = toLowerByte(x), u = toUpperByte(x);
            if ((lo <= l && l <= hi) || (lo <= u && u <= hi)) return true;
        }
        return false;
    }
};

// Finds the codes that match a range when case is ignored, by where its two ends lie among the
// letters. The cases rest on the ASCII order: A-Z, then six other codes (91 to 96), then a-z. The
// range itself is part of the result in all of them; what differs is how the missing other-case
// letters are added.
CharPred noCaseRangeP(CharRange r) {
    const int lo = u8(r.lo), hi = u8(r.hi);
    // G is the last code before 'a', so hi <= G means that the range holds no lower-case letter.
    const int A = 'A', Y = 'Y', Z = 'Z', Lb = '[', G = 96, a = 'a', b = 'b', y = 'y', z = 'z', B = 'B';
    auto lower = [](int c) { return int(toLowerByte(static_cast<unsigned char>(c))); };
    auto upper = [](int c) { return int(toUpperByte(static_cast<unsigned char>(c))); };
    NoCaseRule rule;
    rule.lo = lo;
    rule.hi = hi;
    // The range lies wholly below 'A' or above 'z', so it holds no letter and case makes no
    // difference.
    if (hi < A || lo > z) {
        rule.add(lo, hi);
    } else if (lo <= A) {
        if (hi <= Y) {
            rule.add(lo, hi);
            // For "0-C" the spans are '0' to 'C' and 'a' to 'c'.
            rule.add(a, lower(hi));
        } else if (hi <= G) {
            rule.add(lo, hi);
            // The range holds all of A-Z, or at least up to Z from a start at or before 'A', so
            // all lower-case letters match too.
            rule.lowerLetters = true;
        } else if (hi <= y) {
            // All capitals are in the range, so the lower-case letters past hi match as well. For
            // "0-f" the one span '0' to 'z' covers everything.
            rule.add(lo, z);
        } else {
            rule.add(lo, hi);
        }
    } else if (lo >= B && lo <= Z) {
        if (hi <= Z) {
            rule.add(lo, hi);
            rule.add(lower(lo), lower(hi));
        } else if (hi <= G) {
            rule.add(lo, hi);
            // The range runs past 'Z', so its capitals go from lo to 'Z' and their partners from
            // lower(lo) to 'z'.
            rule.add(lower(lo), z);
        } else if (hi <= y) {
            if (lower(lo) <= hi) {
                // For "D-f" the capitals D-Z and the small letters a-f together name the whole
                // alphabet, and the six codes between the cases lie in the range, so one span from
                // 'A' to 'z' is exact.
                rule.add(A, z);
            } else {
                // For "X-c" the letters d to w stay out: the spans are 'X' to 'c', 'A' to 'C' and
                // 'x' to 'z'.
                rule.add(lo, hi);
                rule.add(A, upper(hi));
                rule.add(lower(lo), z);
            }
        } else {
            // The range holds all of a-z, so the capitals before lo match too.
            rule.add(A, hi);
        }
    } else if (hi <= G) {  // lo from '[' to 'z'
        // No lower-case letter lies at or below hi, and lo is past the capitals, so there is no
        // other case to add.
        rule.add(lo, hi);
    } else if (hi <= y) {
        if (lo <= a) {
            rule.add(lo, hi);
            // All small letters from 'a' to hi are in the range, so their capitals start at 'A'.
            rule.add(A, upper(hi));
        } else {
            rule.add(lo, hi);
            rule.add(upper(lo), upper(hi));
        }
    } else {
        // lo from '[' to 'z', hi 'z' or later: the range, or a character whose
        // other case lies in it.
        rule.add(lo, hi);
        rule.otherCase = true;
    }
    (void)b;
    (void)Lb;
    // The rule is run 256 times here, at parse time; its branches cost the search nothing.
    return tablePred(rule);
}

CharPred rangesPredP(MatcherFlag flag, const std::vector<CharRange>& ranges) {
    std::vector<CharPred> preds;
    preds.reserve(ranges.size());
    for (CharRange r : ranges) preds.push_back(isCaseInsensitive(flag) ? noCaseRangeP(r) : exactRangeP(r));
    return classPredP({}, preds);
}

// An empty string gives a predicate that matches nothing. Without regard to case, both sides are
// compared in upper case.
CharPred charsPredP(MatcherFlag flag, const std::string& chars) {
    if (!isCaseInsensitive(flag))
        return tablePred([&chars](unsigned char x) { return chars.find(static_cast<char>(x)) != std::string::npos; });
    return tablePred([&chars](unsigned char x) {
        for (char c : chars)
            if (toUpperByte(x) == toUpperByte(u8(c))) return true;
        return false;
    });
}

// Needs no table, as at most two bytes can match. For a character that is not a letter, other
// stays equal to cu, so both tests ask the same.
CharPred literalPredP(MatcherFlag flag, char c) {
    unsigned char cu = u8(c);
    if (!isCaseInsensitive(flag)) return [c](const char& x) { return x == c; };
    unsigned char other = cu;
    if (isLowerByte(cu))
        other = toUpperByte(cu);
    else if (isUpperByte(cu))
        other = toLowerByte(cu);
    return [cu, other](const char& x) { return u8(x) == cu || u8(x) == other; };
}

// ---------------------------------------------------------------------------
// Atoms

ParseResult<Tree> userMatcherAtomP(const F& fns, const A& as, const S& s) {
    // Reads "<<n>>" and passes the text behind it to the parser of user matcher n, which may read
    // on from there. If this fails, '<' is not special and the text is read as literal characters.
    if (s.tokens.substr(0, 2) != "<<") return std::nullopt;
    auto n = detail::readNumeral(detail::advance(s, 2), true);
    if (!n || n->second.tokens.substr(0, 2) != ">>") return std::nullopt;
    auto f = lookupUserMatcher(n->first)(fns, as, detail::advance(n->second, 2));
    if (!f) return std::nullopt;
    return std::make_pair(mkEl<char>(wrapMatcher<char>(f->first)), std::move(f->second));
}

ParseResult<Tree> dotAtomP(const F&, const A&, const S& s) {
    if (s.tokens.empty() || s.tokens[0] != '.') return std::nullopt;
    static const Matcher<char> any = matchAny<char>();
    static const Matcher<char> anyBut = matchAnyBut();
    // Without a line setting the comparison is false, so '.' then behaves as it does under
    // Default_Line and Multi_Line.
    bool single = flagOf(s, "line") == MatcherFlag::Single_Line;
    return std::make_pair(mkEl<char>(single ? any : anyBut), detail::advance(s, 1));
}

ParseResult<Tree> caseAtomP(const F& fns, const A& as, const S& s) {
    // The setting is taken at the atom, so an option group affects the characters after it and
    // none before it.
    MatcherFlag flag = flagOf(s, "case").value_or(MatcherFlag::Case_Sensitive);
    auto leafOf = [](ParseResult<CharPred> r) -> ParseResult<Tree> {
        if (!r) return std::nullopt;
        return std::make_pair(mkEl<char>(matchEls<char>(std::move(r->first))), std::move(r->second));
    };
    if (auto r = bracketClassP(flag, fns, as, s)) return leafOf(std::move(r));
    if (auto r = shorthandClassP(fns, as, s)) return leafOf(std::move(r));
    if (auto r = litCharP(fns, as, s)) return leafOf(std::make_pair(literalPredP(flag, r->first), std::move(r->second)));
    return std::nullopt;
}

// Reads one atom with the option groups on both sides. Those in front apply to the atom; those
// behind are in the returned state and apply to what follows. The result is a single leaf, which
// pieceBody relies on when it takes the matcher out.
ParseResult<Tree> simpleAtomP(const F& fns, const A& as, const S& s) {
    S at = optionGroupsP(fns, as, s);
    auto r = userMatcherAtomP(fns, as, at);
    if (!r) r = dotAtomP(fns, as, at);
    if (!r) r = caseAtomP(fns, as, at);
    if (!r) return std::nullopt;
    r->second = optionGroupsP(fns, as, r->second);
    return r;
}

// Joins to the left: pieces a, b, c become CON(CON(a, b), c).
Tree joinPiecesP(const std::vector<Tree>& pieces) {
    if (pieces.empty()) throw InternalError("joinPieces: no piece");
    Tree t = pieces.front();
    for (std::size_t k = 1; k < pieces.size(); ++k) t = mkConcat<char>(std::move(t), pieces[k]);
    return t;
}

// ---------------------------------------------------------------------------
// Pieces and quantifiers

// The operand under its quantifier; with the non-greedy mark, the non-greedy
// form. A fused form CON(copies, repetition) of a leaf keeps the mark on its
// repetition, so that "a{2,}?" and "a{2,5}?" prefer fewer repetitions too.
Tree quantifiedTree(const Tree& t, const Repetition& q) {
    Tree r = mkRepetition<char>(q, t);
    if (!q.nonGreedy) return r;
    // This must agree with the cases in which mkRepetition builds the fused form, because left and
    // right take the tree apart. Otherwise the mark goes around the whole repetition.
    bool fused = isElem(t) && q.m >= 2 && (q.kind == RepetitionKind::Min || q.kind == RepetitionKind::MinMax);
    if (fused) return mkConcat<char>(left(r), mkNonGreedy<char>(right(r)));
    return mkNonGreedy<char>(r);
}

// Declared ahead for the recursion: a piece may be a group, which holds an alternation of branches
// made of pieces.
ParseResult<Tree> groupUnit(const TextFns& fns, const TextAsserts& as, const S& s);

// A unit's quantifier and optional non-greedy mark, if one follows. A count
// too large for 32 bits makes the pattern illegal.
ParseResult<Tree> quantify(const Tree& unit, const S& s) {
    // No result means that no quantifier was read; pieceBody then goes on with the unit as it is.
    auto q = repetitionOperator(s, detail::readNumeral);
    if (!q) return std::nullopt;
    return std::make_pair(quantifiedTree(unit, q->first), std::move(q->second));
}

// After an atom of a literal run: the run may take it only when the text left
// is empty or begins with neither a quantifier character nor a name prefix.
bool runMayTake(const TextFns& fns, const TextAsserts& as, const S& after) {
    // A quantifier binds to the one atom before it. In "abc*" the run takes a and b, but c is
    // followed by '*' and is left to be a piece of its own. A blank is literal text, so without
    // the name test a run could swallow the start of " id@(x)".
    if (after.tokens.empty()) return true;
    char c = after.tokens[0];
    if (c == '*' || c == '+' || c == '?' || c == '{') return false;
    return !subexpNameP(fns, as, after);
}

// Reads a quantified or plain group, a quantified atom, a lone atom or a literal run. Groups must
// come first, because the blank that starts a group name would also pass as a literal character.
ParseResult<Tree> pieceBody(const TextFns& fns, const TextAsserts& as, const S& s) {
    // A group unit is parsed once: quantified if a quantifier follows, else
    // alone.
    if (auto g = groupUnit(fns, as, s)) {
        if (auto q = quantify(g->first, g->second)) return q;
        return g;
    }
    auto first = simpleAtomP(fns, as, s);
    if (!first) return std::nullopt;
    if (auto q = quantify(first->first, first->second)) return q;
    // The atom stands alone, so that a group name behind it is still unread when the next piece
    // starts.
    if (!runMayTake(fns, as, first->second)) return first;
    // The literal run: atoms merged into one leaf.
    std::vector<Matcher<char>> run;
    run.push_back(getElem(first->first));
    S at = first->second;
    for (;;) {
        auto next = simpleAtomP(fns, as, at);
        // The state moves on only after an atom is accepted, so the refused one is read again by
        // the next piece, together with its quantifier.
        if (!next || !runMayTake(fns, as, next->second)) break;
        run.push_back(getElem(next->first));
        at = std::move(next->second);
    }
    // "cat" becomes one leaf that holds three matchers in sequence, in place of three leaves
    // joined by concatenations.
    return std::make_pair(mkEl<char>(regseqList<char>(std::move(run))), std::move(at));
}

// Consecutive assertion tokens as at most one zero-width leaf.
std::pair<std::optional<Tree>, S> assertionLeaf(const TextFns& fns, const TextAsserts& as, const S& s) {
    // Cannot fail: with no assertion it returns no leaf and the state it was given.
    std::vector<Matcher<char>> ms;
    S at = s;
    while (auto a = assertTokenP(fns, as, at)) {
        ms.push_back(std::move(a->first));
        at = std::move(a->second);
    }
    if (ms.empty()) return {std::nullopt, at};
    return {mkEl<char>(regseqList<char>(std::move(ms))), at};
}

// A piece needs a body, so assertions alone do not make one and "\b" by itself is not a legal
// pattern. In "\bcat\b" the result is CON(lead, CON(cat, trail)). Any quantifier was read with the
// body and does not cover the assertions.
ParseResult<Tree> piece(const TextFns& fns, const TextAsserts& as, const S& s) {
    S at = optionGroupsP(fns, as, s);
    auto [lead, afterLead] = assertionLeaf(fns, as, at);
    auto body = pieceBody(fns, as, afterLead);
    if (!body) return std::nullopt;
    auto [trail, afterTrail] = assertionLeaf(fns, as, body->second);
    S end = optionGroupsP(fns, as, afterTrail);
    Tree t = body->first;
    if (trail) t = mkConcat<char>(std::move(t), *trail);
    if (lead) t = mkConcat<char>(*lead, std::move(t));
    return std::make_pair(std::move(t), std::move(end));
}

// ---------------------------------------------------------------------------
// Pattern structure

ParseResult<Tree> alternationRule(const TextFns& fns, const TextAsserts& as, const S& s);

// An anchor token: the line flag where it stands and '^', 'A', '$' or 'Z'.
struct Anchor {
    // Kept with the anchor because a later option group may change the line setting before branch
    // builds the leaf.
    MatcherFlag line;
    char which;
};

ParseResult<Anchor> anchor(const S& s, char plain, char escaped) {
    MatcherFlag line = flagOf(s, "line").value_or(MatcherFlag::Default_Line);
    std::string_view t = s.tokens;
    if (!t.empty() && t[0] == plain) return std::make_pair(Anchor{line, plain}, detail::advance(s, 1));
    if (t.size() >= 2 && t[0] == '\\' && t[1] == escaped) return std::make_pair(Anchor{line, escaped}, detail::advance(s, 2));
    return std::nullopt;
}

// '^' matches at line starts only under Multi_Line. In the other line modes, and for \A in all of
// them, it is the prefix assertion, and this form alone carries the prefix mark.
Tree startLeaf(const Anchor& a) {
    if (a.which == '^' && a.line == MatcherFlag::Multi_Line) return mkEl<char>(doAssert<char>(bol));
    return withPrefixMark<char>(mkEl<char>(doAssert<char>(prefix<char>)));
}

// The counterpart for the end: \Z is the suffix assertion whatever the line setting, '$' only
// outside Multi_Line.
Tree endLeaf(const Anchor& a) {
    if (a.which == '$' && a.line == MatcherFlag::Multi_Line) return mkEl<char>(doAssert<char>(eol));
    return mkEl<char>(doAssert<char>(suffix<char>));
}

// Reads an optional start anchor, one or more pieces and an optional end anchor. A '^' further on
// fits no rule: in "a^b" the branch ends before it and the text left over makes the pattern
// illegal.
ParseResult<Tree> branch(const TextFns& fns, const TextAsserts& as, const S& s) {
    S at = optionGroupsP(fns, as, s);
    std::optional<Anchor> pre;
    if (auto a = anchor(at, '^', 'A')) {
        pre = a->first;
        at = std::move(a->second);
    }
    std::vector<Tree> pieces;
    while (auto p = piece(fns, as, at)) {
        pieces.push_back(std::move(p->first));
        at = std::move(p->second);
    }
    // Anchors alone are not a branch, so "^$" is refused.
    if (pieces.empty()) return std::nullopt;
    Tree t = joinPiecesP(pieces);
    // Tried after the pieces, so "${name}" has already been read as a back-reference and a '$'
    // found here is an anchor.
    if (auto a = anchor(at, '$', 'Z')) {
        t = mkConcat<char>(std::move(t), endLeaf(a->first));
        at = std::move(a->second);
    }
    // The start anchor is joined last and ends up outermost: "^ab$" gives CON(start, CON(ab,
    // end)).
    if (pre) t = mkConcat<char>(startLeaf(*pre), std::move(t));
    at = optionGroupsP(fns, as, at);
    return std::make_pair(std::move(t), std::move(at));
}

// Groups to the left: "a|b|c" becomes ALT(ALT(a, b), c). A branch starts from the state the one
// before it left, so in "(?Case_Insensitive)a|b" both letters ignore case.
ParseResult<Tree> alternationRule(const TextFns& fns, const TextAsserts& as, const S& s) {
    auto first = branch(fns, as, s);
    if (!first) return std::nullopt;
    Tree t = std::move(first->first);
    S at = std::move(first->second);
    while (!at.tokens.empty() && at.tokens[0] == '|') {
        auto next = branch(fns, as, detail::advance(at, 1));
        // Stops before the '|', which stays unread. An empty alternative as in "a|" is therefore
        // refused by the caller, which expects ')' or the end of the text.
        if (!next) break;
        t = mkAlt<char>(std::move(t), std::move(next->first));
        at = std::move(next->second);
    }
    return std::make_pair(std::move(t), std::move(at));
}

// '(' alternation ')'
ParseResult<Tree> bracketed(const TextFns& fns, const TextAsserts& as, const S& s) {
    if (s.tokens.empty() || s.tokens[0] != '(') return std::nullopt;
    auto inner = alternationRule(fns, as, detail::advance(s, 1));
    if (!inner || inner->second.tokens.empty() || inner->second.tokens[0] != ')') return std::nullopt;
    return std::make_pair(std::move(inner->first), detail::advance(inner->second, 1));
}

// The bracket must follow the '@' directly; an option group between them is not read here.
ParseResult<Tree> namedGroup(const TextFns& fns, const TextAsserts& as, const S& s) {
    auto name = subexpNameP(fns, as, s);
    if (!name) return std::nullopt;
    auto inner = bracketed(fns, as, name->second);
    if (!inner) return std::nullopt;
    return std::make_pair(mkSub<char>(std::move(name->first), std::move(inner->first)), std::move(inner->second));
}

// For "${id}" the scan stops at i = 4 on '}', the name is the 2 characters from index 2, and 5
// characters are used up. The case setting is the one in force at the reference, not at the group
// it names.
ParseResult<Tree> backReference(const TextFns&, const TextAsserts&, const S& s) {
    MatcherFlag flag = flagOf(s, "case").value_or(MatcherFlag::Case_Sensitive);
    std::string_view t = s.tokens;
    if (t.size() < 2 || t[0] != '$' || t[1] != '{') return std::nullopt;
    std::size_t i = 2;
    while (i < t.size() && isWordChar(t[i])) ++i;
    if (i == 2 || i >= t.size() || t[i] != '}') return std::nullopt;
    std::string name(t.substr(2, i - 2));
    BackrefBuilder<char> builder = isCaseInsensitive(flag)
                                       ? matchBackrefIgnoringCase()
                                       : matchBackref<char>([](const char& x, const char& y) { return x == y; });
    return std::make_pair(mkBackref<char>(std::move(name), std::move(builder)), detail::advance(s, i + 1));
}

// The three forms start with '(', a blank and '$', so their order does not matter. Option groups
// are read first, as they also begin with '('. Those behind the group are read before the
// quantifier is looked for, so "(a)(?Multi_Line)*" repeats the group.
ParseResult<Tree> groupUnit(const TextFns& fns, const TextAsserts& as, const S& s) {
    S at = optionGroupsP(fns, as, s);
    auto g = bracketed(fns, as, at);
    if (!g) g = namedGroup(fns, as, at);
    if (!g) g = backReference(fns, as, at);
    if (!g) return std::nullopt;
    g->second = optionGroupsP(fns, as, g->second);
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries of the lower layers for tests (TextSyntaxParserInternal.h)

const TextParser<char>& litChar() {
    // The entries without parameters hand out a reference to a static parser, made on the first
    // call, that stays valid until the program ends.
    static const TextParser<char> p = litCharP;
    return p;
}
const TextParser<char>& classChar() {
    static const TextParser<char> p = classCharP;
    return p;
}
const TextParser<CharPred>& shorthandClass() {
    static const TextParser<CharPred> p = shorthandClassP;
    return p;
}
const TextParser<std::string>& subexpName() {
    static const TextParser<std::string> p = subexpNameP;
    return p;
}
const TextParser<std::vector<std::string>>& optionGroup() {
    static const TextParser<std::vector<std::string>> p = optionGroupP;
    return p;
}
const TextParser<std::string>& flagName() {
    static const TextParser<std::string> p = flagNameP;
    return p;
}
const TextParser<Matcher<char>>& assertToken() {
    static const TextParser<Matcher<char>> p = assertTokenP;
    return p;
}

// The case flag is fixed when the parser is made and is not taken from the options in the state.
TextParser<CharPred> bracketClass(MatcherFlag caseFlag) {
    return [caseFlag](const TextFns& fns, const TextAsserts& as, const ParserState& s) {
        return bracketClassP(caseFlag, fns, as, s);
    };
}
TextParser<CharPred> classItem(MatcherFlag caseFlag) {
    return
        [caseFlag](const TextFns& fns, const TextAsserts& as, const ParserState& s) { return classItemP(caseFlag, fns, as, s); };
}
TextParser<CharPred> rangeRun(MatcherFlag caseFlag) {
    return
        [caseFlag](const TextFns& fns, const TextAsserts& as, const ParserState& s) { return rangeRunP(caseFlag, fns, as, s); };
}
TextParser<CharPred> charRun(MatcherFlag caseFlag) {
    return [caseFlag](const TextFns& fns, const TextAsserts& as, const ParserState& s) { return charRunP(caseFlag, fns, as, s); };
}

CharPred rangesPred(MatcherFlag caseFlag, const std::vector<CharRange>& ranges) { return rangesPredP(caseFlag, ranges); }
CharPred charsPred(MatcherFlag caseFlag, const std::string& chars) { return charsPredP(caseFlag, chars); }
CharPred literalPred(MatcherFlag caseFlag, char c) { return literalPredP(caseFlag, c); }
CharPred exactRange(CharRange r) { return exactRangeP(r); }
CharPred noCaseRange(CharRange r) { return noCaseRangeP(r); }
CharPred orPred(CharPred p, CharPred q) { return orPredP(std::move(p), std::move(q)); }

const TextParser<AbsTree<char>>& simpleAtom() {
    static const TextParser<AbsTree<char>> p = simpleAtomP;
    return p;
}
AbsTree<char> joinPieces(const std::vector<AbsTree<char>>& pieces) { return joinPiecesP(pieces); }

namespace {

// The rules recurse once per group level: about 1.2 KiB of stack a level in
// an optimised build, several KiB in a build for debugging or with the
// address sanitizer. The caller's stack holds this many levels; a pattern
// that may nest deeper is parsed on a stack of its own, sized by its number
// of "(" (a bound on its depth), so that the depth a filter can write never
// overflows the stack, whatever stack the caller runs on.
constexpr std::size_t kLevelsOnCallerStack = 1000;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The two tests stay nested, because a preprocessor without __has_feature could not parse its call
// in a joint condition.
#define AXF_REGEX_WIDE_FRAMES 1
#endif
#endif
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(AXF_REGEX_WIDE_FRAMES)
// Set well above what a level takes, since too small a value would let a deep pattern overflow the
// stack made for it.
constexpr std::size_t kStackBytesPerLevel = std::size_t(16) << 10;
#else
constexpr std::size_t kStackBytesPerLevel = std::size_t(2) << 10;
#endif
// The part that does not depend on the nesting. With 2000 groups at 2 KiB a level the stack is
// 1048576 + 4096000 = 5144576 bytes.
constexpr std::size_t kStackBytesBase = std::size_t(1) << 20;

std::optional<AbsTree<char>> parseOnThisStack(std::string_view pattern, const TextFns& fns, const TextAsserts& asserts,
                                              const std::vector<MatcherFlag>& flags) {
    auto r = initParser<char>(alternationRule, pattern, fns, asserts, initFlags(flags));
    // Text left over, such as an unmatched ')', makes the pattern illegal even though its
    // beginning could be parsed.
    if (!r || !r->second.empty()) return std::nullopt;
    return addEnd<char>(std::move(r->first));
}

}  // namespace

// Returns the tree, or nothing for an illegal pattern. The empty pattern is legal but has no piece
// for branch to read, so it is answered here with the bare end mark.
std::optional<AbsTree<char>> parseTextPattern(std::string_view pattern, const TextFns& fns, const TextAsserts& asserts,
                                              const std::vector<MatcherFlag>& flags) {
    if (pattern.empty()) return mkEnd<char>();
    // Counts escaped brackets and those inside classes too. That can only make the bound on the
    // depth too high, never too low.
    const auto groups = static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '('));
    if (groups <= kLevelsOnCallerStack) return parseOnThisStack(pattern, fns, asserts, flags);
    // A stack that cannot be had ends the run as out of memory.
    const std::size_t bytes = kStackBytesBase + groups * kStackBytesPerLevel;
    std::optional<AbsTree<char>> tree;
    // The lambda writes its result through a reference to tree in this frame, so the call must
    // have finished before tree is returned.
    runWithLargeStack([&] { tree = parseOnThisStack(pattern, fns, asserts, flags); }, bytes, bytes);
    return tree;
}

}  // namespace axf::regex
