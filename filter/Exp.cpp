#include "filter/Exp.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/ByteClass.h"
#include "common/Fatal.h"
#include "common/MessageText.h"
#include "filter/ExpInternal.h"
#include "filter/ExpTable.h"
#include "filter/LRDriver.h"
#include "regex/Regexp.h"

namespace axf::filter {

namespace {

using K = ExpTokenKind;

const char* const kLexemePattern = "let|in|[a-zA-Z0-9\\.\\_]*|\\(|\\)|\\++|\\=|\\<=|\\<|\\>=|\\>|\\+|\\-|\\*|\\/";

const regex::Regex& lexemeRegex() {
    static const regex::Regex re = [] {
        auto r = regex::Regex::compile(kLexemePattern);
        if (!r) throw InternalError("expLexemeAt: the lexeme pattern does not compile");
        return std::move(*r);
    }();
    return re;
}

const char* const kNoParse = "Prelude.read: no parse";
[[noreturn]] void noParse() { throw Fatal(kNoParse); }
// The same failure where a condition reads the lexeme as a number, with a
// note naming the condition and the lexeme.
[[noreturn]] void noParse(std::string_view lexeme, std::string_view condition) {
    throw Fatal(kNoParse, "axfilter: the condition &" + cutForMessage(condition) + "& reads \"" + cutForMessage(lexeme) +
                              "\" as a number, which it is not: a number is digits, optionally a point and digits, as in "
                              "20 or 2.5");
}
// "Parse error", with a note naming the condition and where it stops parsing
// (see parseStopNote below).
[[noreturn]] void parseError(std::string note) { throw Fatal("Parse error", std::move(note)); }
[[noreturn]] void noVar() { throw Fatal("no var"); }

// Digits, optionally a point and digits.
bool isDecimal(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n && isDigitByte(s[i])) ++i;
    if (i == 0) return false;
    if (i == n) return true;
    if (s[i] != '.') return false;
    std::size_t f = ++i;
    while (i < n && isDigitByte(s[i])) ++i;
    return i == n && i > f;
}

bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// The next lexeme at the start of the text (the text must not start with
// white space): the first match of the lexeme pattern under the search's
// priority policy; empty when no lexeme starts there.
std::string expLexemeAt(std::string_view text) {
    if (text.empty()) return {};
    auto m = lexemeRegex().find(text);
    if (!m) return {};
    return std::string(text.substr(m->start, m->end - m->start));
}

// A lexeme read as a number token: not empty, only digits and dots.
bool isNumberLexeme(std::string_view lexeme) {
    if (lexeme.empty()) return false;
    for (char c : lexeme)
        if (!isDigitByte(c) && c != '.') return false;
    return true;
}

ExpToken classify(std::string lexeme) {
    struct Fixed {
        const char* text;
        K kind;
    };
    static const Fixed fixed[] = {
        {"(", K::TokenOB},    {")", K::TokenCB},  {"=", K::TokenEq},    {"<=", K::TokenLEQ},    {"<", K::TokenLT},
        {">=", K::TokenGEQ},  {">", K::TokenGT},  {"+", K::TokenPlus},  {"++", K::TokenAppend}, {"-", K::TokenMinus},
        {"*", K::TokenTimes}, {"/", K::TokenDiv}, {"let", K::TokenLet}, {"in", K::TokenIn},
    };
    for (const Fixed& f : fixed)
        if (lexeme == f.text) return ExpToken{f.kind, {}, -1};
    if (isUpperAscii(lexeme[0])) return ExpToken{K::TokenVar, std::move(lexeme), -1};
    if (isNumberLexeme(lexeme)) return ExpToken{K::TokenFloat, std::move(lexeme), -1};
    return ExpToken{K::TokenString, std::move(lexeme), -1};
}

}  // namespace

// ---------------------------------------------------------------------------
// Lexer.

bool expIsVar(std::string_view text) { return !text.empty() && isUpperByte(static_cast<unsigned char>(text[0])); }

bool expIsText(std::string_view text) { return !text.empty(); }

std::string expMatchRe(std::string_view input, std::string_view pattern) {
    return regex::wholeMatch(regex::searchS(pattern, {}, input));
}

namespace {

// The tokens of the text, and where each begins when `starts` is given;
// `stoppedAt` gets the offset where lexing stopped (the text's size when it
// read the whole text).
std::vector<ExpToken> lexText(std::string_view text, std::vector<std::size_t>* starts, std::size_t* stoppedAt) {
    std::vector<ExpToken> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSpaceByte(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::string lexeme = expLexemeAt(text.substr(i));
        if (lexeme.empty()) break;
        if (starts) starts->push_back(i);
        i += lexeme.size();
        out.push_back(classify(std::move(lexeme)));
    }
    if (stoppedAt) *stoppedAt = i;
    return out;
}

// A condition text as its readers take it apart: its tokens, where each
// begins, where lexing stopped, and its variables (expressionVariables).
struct LexedText {
    std::vector<ExpToken> tokens;
    std::vector<std::size_t> starts;
    std::size_t stoppedAt = 0;
    std::vector<std::string> variables;
};

std::vector<std::string> variablesOf(const std::vector<ExpToken>& tokens) {
    std::unordered_set<std::string_view> bound;  // names the text binds itself
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i].kind == K::TokenLet && tokens[i + 1].kind == K::TokenVar) bound.insert(tokens[i + 1].text);
    std::vector<std::string> out;
    std::unordered_set<std::string_view> listed;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
        if (it->kind == K::TokenVar && !bound.count(it->text) && listed.insert(it->text).second) out.push_back(it->text);
    return out;
}

LexedText lex(std::string_view text) {
    LexedText l;
    l.tokens = lexText(text, &l.starts, &l.stoppedAt);
    l.variables = variablesOf(l.tokens);
    return l;
}

// Tables of what is derived from a condition text, kept for the run and
// shared by every reader of the text. The texts are those of the filter's
// conditions, so a table stays as small as the filter; a library caller
// that reads ever new texts (a fuzzer) finds it emptied past kMostKept
// entries, the values handed out kept alive by their holders.
template <class V>
class SharedByText {
public:
    template <class Make>
    std::shared_ptr<const V> get(const std::string& key, const Make& make) {
        {
            std::lock_guard<std::mutex> lock(guard_);
            if (auto it = kept_.find(key); it != kept_.end()) return it->second;
        }
        auto v = std::make_shared<const V>(make());
        std::lock_guard<std::mutex> lock(guard_);
        if (kept_.size() >= kMostKept) kept_.clear();
        return kept_.emplace(key, std::move(v)).first->second;
    }

private:
    static constexpr std::size_t kMostKept = 4096;
    std::mutex guard_;
    std::unordered_map<std::string, std::shared_ptr<const V>> kept_;
};

// Each condition text is lexed once for the run, however many readers (the
// checks, the variables' lookups, each reading's parse) take it apart: the
// lexer runs a pattern search per lexeme, which a long condition would pay
// again for every reader.
std::shared_ptr<const LexedText> lexedOnce(std::string_view text) {
    static SharedByText<LexedText> lexed;
    return lexed.get(std::string(text), [&] { return lex(text); });
}

}  // namespace

std::vector<ExpToken> expTokenList(std::string_view text) { return lex(text).tokens; }

namespace {

// The number a lexeme reads as (see readFloat); absent where it is none.
std::optional<float> floatOf(std::string_view lexeme) {
    if (!isDecimal(lexeme)) return std::nullopt;
    float v = 0;
    auto [ptr, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), v, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too large for a float: infinity; too small: zero.
        std::size_t i = 0;
        while (i < lexeme.size() && lexeme[i] == '0') ++i;
        bool bigInteger = i < lexeme.size() && lexeme[i] != '.';
        return bigInteger ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    if (ec != std::errc() || ptr != lexeme.data() + lexeme.size()) return std::nullopt;
    return v;
}

}  // namespace

float readFloat(std::string_view lexeme) {
    const std::optional<float> v = floatOf(lexeme);
    if (!v) noParse();
    return *v;
}

ExpValue classifyValue(std::string_view raw) {
    std::size_t b = 0, e = raw.size();
    while (b < e && isSpaceByte(static_cast<unsigned char>(raw[b]))) ++b;
    while (e > b && isSpaceByte(static_cast<unsigned char>(raw[e - 1]))) --e;
    ExpValue v;
    v.text = raw.substr(b, e - b);
    v.isNumber = isDecimal(v.text);
    if (v.isNumber) v.number = readFloat(v.text);
    return v;
}

std::vector<std::string> expressionVariables(std::string_view text) { return lexedOnce(text)->variables; }

// ---------------------------------------------------------------------------
// Parse trees.

namespace {

// A node of a parsed condition; the nodes of one condition are held in a
// vector and refer to each other by index.
struct Node {
    enum Kind : std::uint8_t {
        LetNum,  // let name = (text | slot) in a
        LetStr,  // let name = (text | slot) in a
        StrRel,  // a op b over texts
        StrApp,  // a = b ++ c
        VarStr,  // the text bound to name
        NumRel,  // a op b over numbers
        Arith,   // a op b
        NumLit,  // the number of text
        VarNum,  // the number bound to name
    };
    Kind kind;
    K op = K::TokenEq;
    int a = -1, b = -1, c = -1;
    std::string name;
    std::string text;
    int slot = -1;
};

// A parsed condition (the value of the start symbol).
class ExpProgram {
public:
    ExpProgram(std::vector<Node> nodes, int root) : nodes_(std::move(nodes)), root_(root) {}

    // The truth value on the empty environment; `slots` gives the values of
    // the tokens that stand for bound values. `condition` is the text the
    // program was read from, named where a lexeme it reads as a number is
    // none.
    bool evaluate(std::string_view condition, std::span<const ExpValue* const> slots = {}) const;
    // evaluate() over values some of which may be cut (ExpValue::cut):
    // absent where what was read of them does not decide.
    std::optional<bool> evaluateOnBeginnings(std::string_view condition, std::span<const ExpValue* const> slots) const;
    // The number one operand of the comparison at `comparison` gives, the
    // bindings above it made from `slots` (the values no binding that the
    // operand reads stands for may be null).
    float evaluateOperand(std::string_view condition, int comparison, bool left, std::span<const ExpValue* const> slots) const;

    const std::vector<Node>& nodes() const { return nodes_; }
    int root() const { return root_; }

private:
    std::vector<Node> nodes_;
    int root_;
};

// A stack value of the parse: a shifted token or a node of the tree.
struct StackValue {
    const ExpToken* token = nullptr;
    int node = -1;
};

// The look-ahead of the expression parser: the next token of the list, or
// the end.
class ExpLookAhead {
public:
    explicit ExpLookAhead(const std::vector<ExpToken>& tokens) : tokens_(tokens) {}

    int lookSymbol() const { return next_ < tokens_.size() ? expTerminal(tokens_[next_].kind) : kExpEndSymbol; }
    StackValue shift() { return StackValue{&tokens_[next_++], -1}; }
    // The index of the look-ahead in the list (its size at the end).
    std::size_t index() const { return next_; }

private:
    const std::vector<ExpToken>& tokens_;
    std::size_t next_ = 0;
};

// Builds the parse tree one reduction at a time. A comparison or an
// arithmetic operation takes its operator from the token between its
// operands.
class ExpTreeBuilder {
public:
    StackValue reduce(int production, std::span<const StackValue> values) {
        production_ = production;
        values_ = values;
        using enum ExpProduction;
        switch (static_cast<ExpProduction>(production)) {
            case CondNumeric:
            case CondText:
            case NumCondCompare:
            case StrCondCompare:
            case ArithMulExpr:
            case MulFactor: return StackValue{nullptr, childNode(0)};
            case FactorParenthesised: return StackValue{nullptr, childNode(1)};
            case NumCondLet:
                return add(Node{Node::LetNum, K::TokenEq, childNode(5), -1, -1, token(1).text, token(3).text, token(3).slot});
            case StrCondLet:
                return add(Node{Node::LetStr, K::TokenEq, childNode(5), -1, -1, token(1).text, token(3).text, token(3).slot});
            case StrEqual:
            case StrLess:
            case StrLessEqual:
            case StrGreater:
            case StrGreaterEqual: return add(Node{Node::StrRel, token(1).kind, childNode(0), childNode(2), -1, {}, {}, -1});
            case StrEqualAppend:
                return add(Node{Node::StrApp, K::TokenAppend, childNode(0), childNode(2), childNode(4), {}, {}, -1});
            case StrTermVar: return add(Node{Node::VarStr, K::TokenVar, -1, -1, -1, token(0).text, {}, -1});
            case NumEqual:
            case NumLess:
            case NumLessEqual:
            case NumGreater:
            case NumGreaterEqual: return add(Node{Node::NumRel, token(1).kind, childNode(0), childNode(2), -1, {}, {}, -1});
            case ArithAdd:
            case ArithSubtract:
            case MulMultiply:
            case MulDivide: return add(Node{Node::Arith, token(1).kind, childNode(0), childNode(2), -1, {}, {}, -1});
            case FactorNumber: return add(Node{Node::NumLit, K::TokenFloat, -1, -1, -1, {}, token(0).text, token(0).slot});
            case FactorVar: return add(Node{Node::VarNum, K::TokenVar, -1, -1, -1, token(0).text, {}, -1});
            default: fail("no action for production ");
        }
    }

    ExpProgram program(int root) { return ExpProgram(std::move(nodes_), root); }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw InternalError("parseExpTokens: " + what + std::to_string(production_));
    }
    const ExpToken& token(std::size_t i) const {
        if (!values_[i].token) fail("token expected in production ");
        return *values_[i].token;
    }
    int childNode(std::size_t i) const {
        if (values_[i].node < 0) fail("value expected in production ");
        return values_[i].node;
    }
    StackValue add(Node n) {
        nodes_.push_back(std::move(n));
        return StackValue{nullptr, int(nodes_.size() - 1)};
    }

    std::vector<Node> nodes_;
    int production_ = 0;
    std::span<const StackValue> values_;
};

// The parse of a token list; absent when the tokens do not form a condition.
std::optional<ExpProgram> parseExpTokens(const std::vector<ExpToken>& tokens) {
    ExpTreeBuilder builder;
    LRDriver<StackValue> driver(expTable, "parseExpTokens");
    ExpLookAhead source(tokens);
    if (!driver.run(source, [&](int p, std::span<StackValue> v) { return builder.reduce(p, v); })) return std::nullopt;
    const std::vector<StackValue>& values = driver.values();
    if (values.size() != 1 || values[0].node < 0) throw InternalError("parseExpTokens: accepted without a condition");
    return builder.program(values[0].node);
}

// ---------------------------------------------------------------------------
// Evaluation.

// One binding of the environment: a lexeme of the text, or a bound value.
struct Binding {
    std::string_view name;
    std::string_view text;
    const ExpValue* value;
};

class Evaluator {
public:
    Evaluator(const std::vector<Node>& nodes, std::span<const ExpValue* const> slots, std::string_view condition)
        : nodes_(nodes), slots_(slots), condition_(condition) {}

    bool cond(int i) {
        const Node& n = nodes_[std::size_t(i)];
        switch (n.kind) {
            case Node::LetNum:
            case Node::LetStr: {
                env_.push_back(Binding{n.name, n.text, n.slot >= 0 ? slot(n.slot) : nullptr});
                bool r = cond(n.a);
                env_.pop_back();
                return r;
            }
            case Node::StrRel: {
                const Term x = str(n.a);
                const Term y = str(n.b);
                // A value compared with itself (the same text where it
                // lies) is equal to it without reading it.
                if (!x.cut && !y.cut && x.text.data() == y.text.data() && x.text.size() == y.text.size())
                    return compare(n.op, 0, true);
                const int c = order(x, y);
                return compare(n.op, c, c == 0);
            }
            case Node::StrApp: {
                const Term x = str(n.a);
                const Term y = str(n.b);
                // Whether y's text is a prefix of x's.
                const std::size_t common = std::min(x.text.size(), y.text.size());
                if (x.text.substr(0, common) != y.text.substr(0, common)) return false;
                if (y.cut) throw Undecided{};
                if (y.text.size() > x.text.size()) {
                    if (x.cut) throw Undecided{};
                    return false;
                }
                const Term z = str(n.c);
                return order(Term{x.text.substr(y.text.size()), x.cut}, z) == 0;
            }
            case Node::NumRel: {
                float x = num(n.a);
                float y = num(n.b);
                switch (n.op) {
                    case K::TokenEq: return x == y;
                    case K::TokenLT: return x < y;
                    case K::TokenLEQ: return x <= y;
                    case K::TokenGT: return x > y;
                    default: return x >= y;
                }
            }
            default: throw InternalError("evalExp: a condition was expected");
        }
    }

    // One operand of the numeric comparison `target`, below the bindings
    // from `i` down to it.
    float operand(int i, int target, bool left) {
        const Node& n = nodes_[std::size_t(i)];
        if (i == target && n.kind == Node::NumRel) return num(left ? n.a : n.b);
        if (n.kind != Node::LetNum) throw InternalError("evalExp: a binding or the comparison was expected");
        const ExpValue* value = n.slot >= 0 && std::size_t(n.slot) < slots_.size() ? slots_[std::size_t(n.slot)] : nullptr;
        env_.push_back(Binding{n.name, n.text, value});
        float r = operand(n.a, target, left);
        env_.pop_back();
        return r;
    }

    // Thrown where cut values do not decide.
    struct Undecided {};

private:
    static bool compare(K op, int c, bool eq) {
        switch (op) {
            case K::TokenEq: return eq;
            case K::TokenLT: return c < 0;
            case K::TokenLEQ: return c <= 0;
            case K::TokenGT: return c > 0;
            default: return c >= 0;
        }
    }

    const ExpValue* slot(int s) const {
        if (std::size_t(s) >= slots_.size() || !slots_[std::size_t(s)])
            throw InternalError("evalExp: no value for slot " + std::to_string(s));
        return slots_[std::size_t(s)];
    }

    const Binding& find(std::string_view name) const {
        for (auto it = env_.rbegin(); it != env_.rend(); ++it)
            if (it->name == name) return *it;
        noVar();
    }

    // A text term: a text, or a beginning of one where it is cut.
    struct Term {
        std::string_view text;
        bool cut = false;
    };

    Term str(int i) {
        const Node& n = nodes_[std::size_t(i)];
        if (n.kind != Node::VarStr) throw InternalError("evalExp: a text term was expected");
        const Binding& b = find(n.name);
        return b.value ? Term{b.value->text, b.value->cut} : Term{b.text, false};
    }

    // The order of the texts x and y stand for (negative, zero, positive),
    // byte by byte; Undecided where a cut one ends before they differ and
    // its end does not decide.
    static int order(const Term& x, const Term& y) {
        const std::size_t common = std::min(x.text.size(), y.text.size());
        if (const int c = x.text.substr(0, common).compare(y.text.substr(0, common)); c != 0) return c;
        // One is a beginning of the other: a whole text that is a proper
        // beginning of another text is the smaller.
        if (x.text.size() < y.text.size() && !x.cut) return -1;
        if (y.text.size() < x.text.size() && !y.cut) return 1;
        if (x.text.size() == y.text.size() && !x.cut && !y.cut) return 0;
        throw Undecided{};
    }

    float num(int i) {
        const Node& n = nodes_[std::size_t(i)];
        switch (n.kind) {
            case Node::NumLit:
                if (n.slot >= 0) return number(slot(n.slot));
                return read(n.text);
            case Node::VarNum: {
                const Binding& b = find(n.name);
                if (b.value) return number(b.value);
                return read(b.text);
            }
            case Node::Arith: {
                float x = num(n.a);
                float y = num(n.b);
                switch (n.op) {
                    case K::TokenPlus: return x + y;
                    case K::TokenMinus: return x - y;
                    case K::TokenTimes: return x * y;
                    default: return x / y;
                }
            }
            default: throw InternalError("evalExp: a number was expected");
        }
    }

    float read(std::string_view lexeme) const {
        const std::optional<float> v = floatOf(lexeme);
        if (!v) noParse(lexeme, condition_);
        return *v;
    }

    static float number(const ExpValue* v) {
        if (!v->isNumber) throw InternalError("evalExp: the value \"" + std::string(v->text) + "\" is not a number");
        return v->number;
    }

    const std::vector<Node>& nodes_;
    std::span<const ExpValue* const> slots_;
    std::string_view condition_;
    std::vector<Binding> env_;
};

bool ExpProgram::evaluate(std::string_view condition, std::span<const ExpValue* const> slots) const {
    Evaluator ev(nodes_, slots, condition);
    try {
        return ev.cond(root_);
    } catch (const Evaluator::Undecided&) {
        throw InternalError("ExpProgram::evaluate: a cut value was read");
    }
}

std::optional<bool> ExpProgram::evaluateOnBeginnings(std::string_view condition, std::span<const ExpValue* const> slots) const {
    Evaluator ev(nodes_, slots, condition);
    try {
        return ev.cond(root_);
    } catch (const Evaluator::Undecided&) {
        return std::nullopt;
    }
}

float ExpProgram::evaluateOperand(std::string_view condition, int comparison, bool left,
                                  std::span<const ExpValue* const> slots) const {
    Evaluator ev(nodes_, slots, condition);
    return ev.operand(root_, comparison, left);
}

// Where a parse of the tokens stops: the index of the token it stops at
// (tokens.size() for the end) and the terminals the grammar expects there.
struct ExpStop {
    std::size_t token = 0;
    std::vector<int> expected;
};

ExpStop findParseStop(const std::vector<ExpToken>& tokens) {
    LRDriver<StackValue> driver(expTable, "findParseStop");
    ExpLookAhead source(tokens);
    if (driver.run(source, [](int, std::span<StackValue>) { return StackValue{}; })) return ExpStop{tokens.size() + 1, {}};
    return ExpStop{source.index(), driver.expectedTerminals()};
}

// How a note names the terminals that a condition text spells out; the
// others go by their symbol in the grammar ("let", "(", ...).
struct TerminalWording {
    K kind;
    std::string_view name;
};

constexpr TerminalWording kTerminalWordings[] = {
    {K::TokenFloat, "a number"},
    {K::TokenString, "a word"},
    {K::TokenVar, "a variable"},
};

std::string expTerminalName(int terminal) {
    for (const TerminalWording& w : kTerminalWordings)
        if (expTerminal(w.kind) == terminal) return std::string(w.name);
    if (terminal == kExpEndSymbol) return "the end of the condition";
    if (terminal >= 0 && terminal < expTable.numSymbols && expTable.symbolNames[terminal]) return expTable.symbolNames[terminal];
    return "symbol " + std::to_string(terminal);
}

// The note of a condition text that does not parse: which condition, at
// which column of it the parse stops, what it found and what it expected.
// Each token list is the text's tokens after `prefix` tokens of bindings; of
// the readings the one that gets further tells.
std::string parseStopNote(std::string_view text, const LexedText& lexed, std::span<const std::vector<ExpToken>* const> readings,
                          std::size_t prefix) {
    const std::vector<std::size_t>& starts = lexed.starts;
    const std::size_t stoppedAt = lexed.stoppedAt;
    const std::vector<ExpToken>& body = lexed.tokens;
    ExpStop best;
    bool any = false;
    for (const std::vector<ExpToken>* tokens : readings) {
        ExpStop stop = findParseStop(*tokens);
        if (stop.token > tokens->size()) continue;  // this reading parses
        stop.token = stop.token >= prefix ? stop.token - prefix : 0;
        if (!any || stop.token > best.token) {
            best = std::move(stop);
        } else if (stop.token == best.token) {
            for (int t : stop.expected)
                if (std::find(best.expected.begin(), best.expected.end(), t) == best.expected.end()) best.expected.push_back(t);
        }
        any = true;
    }
    std::string note = "axfilter: the condition &" + cutForMessage(text) + "& does not parse: ";
    std::string found;
    if (best.token < body.size()) {
        note += "at column " + std::to_string(starts[best.token] + 1) + " of the condition, ";
        std::size_t end = best.token + 1 < starts.size() ? starts[best.token + 1] : stoppedAt;
        std::string_view lexeme = text.substr(starts[best.token], end - starts[best.token]);
        while (!lexeme.empty() && isSpaceByte(static_cast<unsigned char>(lexeme.back()))) lexeme.remove_suffix(1);
        found = "\"" + cutForMessage(lexeme) + "\"";
    } else if (stoppedAt < text.size()) {
        note += "at column " + std::to_string(stoppedAt + 1) + " of the condition, ";
        found = "'" + showControlBytes(text.substr(stoppedAt, 1)) + "', which a condition cannot hold";
    } else {
        found = "the end of the condition";
    }
    note += "found " + found;
    std::sort(best.expected.begin(), best.expected.end());
    for (std::size_t i = 0; i < best.expected.size(); ++i)
        note += (i == 0                          ? " where it expects "
                 : i + 1 == best.expected.size() ? " or "
                                                 : ", ") +
                expTerminalName(best.expected[i]);
    // A word where the grammar takes none: words enter only through let.
    const int word = expTerminal(K::TokenString);
    if (best.token < body.size() && body[best.token].kind == K::TokenString &&
        std::find(best.expected.begin(), best.expected.end(), word) == best.expected.end())
        note +=
            "\naxfilter: hint: a word enters a comparison only through let: &let W = " + cutForMessage(body[best.token].text) +
            " in ...&";
    return note;
}

}  // namespace

bool evalExp(std::string_view text) {
    // A text read once: not kept in the table of the run's conditions.
    const LexedText lexed = lex(text);
    std::optional<ExpProgram> prog = parseExpTokens(lexed.tokens);
    if (!prog) {
        const std::vector<ExpToken>* readings[] = {&lexed.tokens};
        parseError(parseStopNote(text, lexed, readings, 0));
    }
    return prog->evaluate(text);
}

// ---------------------------------------------------------------------------
// Conditions over bound values.

namespace {

// The two readings of a condition text under its names' bindings, and the
// token list of each reading that does not parse (for the note).
struct ExpReadings {
    std::optional<ExpProgram> numeric;
    std::optional<ExpProgram> textual;
    std::vector<ExpToken> numericTokens;
    std::vector<ExpToken> textualTokens;
};

ExpReadings readText(std::string_view text, const std::vector<std::string>& names) {
    ExpReadings r;
    const std::shared_ptr<const LexedText> lexed = lexedOnce(text);
    const std::vector<ExpToken>& body = lexed->tokens;
    for (K valueKind : {K::TokenFloat, K::TokenString}) {
        std::vector<ExpToken> tokens;
        tokens.reserve(5 * names.size() + body.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            tokens.push_back(ExpToken{K::TokenLet, {}, -1});
            tokens.push_back(ExpToken{K::TokenVar, names[i], -1});
            tokens.push_back(ExpToken{K::TokenEq, {}, -1});
            tokens.push_back(ExpToken{valueKind, {}, int(i)});
            tokens.push_back(ExpToken{K::TokenIn, {}, -1});
        }
        tokens.insert(tokens.end(), body.begin(), body.end());
        std::optional<ExpProgram>& reading = valueKind == K::TokenFloat ? r.numeric : r.textual;
        reading = parseExpTokens(tokens);
        if (!reading) (valueKind == K::TokenFloat ? r.numericTokens : r.textualTokens) = std::move(tokens);
    }
    return r;
}

// The readings of each condition text under each list of names, parsed once
// for the run: the checks and the lookups of a condition's shape each make
// their own ExpCondition of the same text, and a long condition would be
// parsed again for each. The readings are never changed once made.
std::shared_ptr<const ExpReadings> readOnce(const std::string& text, const std::vector<std::string>& names) {
    static SharedByText<ExpReadings> read;
    // Each of the text and the names after its length: no two lists of
    // them make the same key.
    std::string key;
    auto add = [&key](std::string_view piece) {
        key += std::to_string(piece.size());
        key += ':';
        key += piece;
    };
    add(text);
    for (const std::string& n : names) add(n);
    return read.get(key, [&] { return readText(text, names); });
}

}  // namespace

struct ExpCondition::Parsed {
    std::shared_ptr<const ExpReadings> readings;
    const std::optional<ExpProgram>& numeric() const { return readings->numeric; }
    const std::optional<ExpProgram>& textual() const { return readings->textual; }
    // The shape as one comparison, read on the first call of comparison(),
    // and the numeric reading's comparison node.
    bool shapeRead = false;
    std::optional<ExpComparison> shape;
    int comparisonAt = -1;
    std::vector<const ExpValue*> sideSlots;  // one per name, for sideValue
};

ExpCondition::ExpCondition(std::string text, std::vector<std::string> names) : text_(std::move(text)), names_(std::move(names)) {}
ExpCondition::ExpCondition(ExpCondition&&) noexcept = default;
ExpCondition::~ExpCondition() = default;

ExpCondition::Parsed& ExpCondition::parsed() {
    if (!parsed_) {
        auto p = std::make_unique<Parsed>();
        p->readings = readOnce(text_, names_);
        parsed_ = std::move(p);
    }
    return *parsed_;
}

bool ExpCondition::holds(std::span<const ExpValue* const> values) {
    const std::optional<bool> verdict = holdsOnBeginnings(values);
    if (!verdict) throw InternalError("ExpCondition::holds: a cut value does not decide");
    return *verdict;
}

std::optional<bool> ExpCondition::holdsOnBeginnings(std::span<const ExpValue* const> values) {
    if (values.size() != names_.size()) throw InternalError("ExpCondition::holds: one value per name expected");
    parsed();
    bool allNumbers = true;
    for (const ExpValue* v : values) allNumbers = allNumbers && v->isNumber;
    // A cut value is no number, as the whole one is not.
    if (allNumbers && parsed_->numeric()) return parsed_->numeric()->evaluate(text_, values);
    if (parsed_->textual()) return parsed_->textual()->evaluateOnBeginnings(text_, values);
    if (parsed_->numeric()) return false;
    const std::vector<ExpToken>* readings[] = {&parsed_->readings->numericTokens, &parsed_->readings->textualTokens};
    parseError(parseStopNote(text_, *lexedOnce(text_), readings, 5 * names_.size()));
}

bool ExpCondition::readsTexts() { return parsed().textual().has_value(); }

namespace {

// The node below the bindings the condition's reading puts before its text
// (one per name): the text's own condition.
int belowBindings(const std::vector<Node>& nodes, int root, std::size_t bindings, Node::Kind binding) {
    int at = root;
    for (std::size_t i = 0; i < bindings; ++i) {
        const Node& n = nodes[std::size_t(at)];
        if (n.kind != binding) return -1;
        at = n.a;
    }
    return at;
}

// The variables an arithmetic expression reads, walked with a stack (the
// expression is the condition text's own).
std::vector<std::string> operandNames(const std::vector<Node>& nodes, int operand) {
    std::vector<std::string> names;
    std::vector<int> todo{operand};
    while (!todo.empty()) {
        const Node& n = nodes[std::size_t(todo.back())];
        todo.pop_back();
        if (n.kind == Node::VarNum && std::find(names.begin(), names.end(), n.name) == names.end()) names.push_back(n.name);
        if (n.kind == Node::Arith) {
            todo.push_back(n.b);
            todo.push_back(n.a);
        }
    }
    return names;
}

}  // namespace

std::optional<ExpComparison> ExpCondition::comparison() {
    Parsed& p = parsed();
    if (!p.shapeRead) {
        p.shapeRead = true;
        p.shape = readComparison();
    }
    return p.shape;
}

std::optional<ExpComparison> ExpCondition::readComparison() {
    Parsed& p = parsed();
    if (!p.numeric()) return std::nullopt;
    for (const ExpToken& t : lexedOnce(text_)->tokens)
        if (t.kind == K::TokenLet) return std::nullopt;
    const std::vector<Node>& nodes = p.numeric()->nodes();
    const int at = belowBindings(nodes, p.numeric()->root(), names_.size(), Node::LetNum);
    if (at < 0 || nodes[std::size_t(at)].kind != Node::NumRel) return std::nullopt;
    const Node& rel = nodes[std::size_t(at)];
    p.comparisonAt = at;
    ExpComparison c;
    c.op = rel.op;
    for (bool left : {true, false})
        for (const std::string& name : operandNames(nodes, left ? rel.a : rel.b)) {
            auto it = std::find(names_.begin(), names_.end(), name);
            if (it == names_.end()) return std::nullopt;
            (left ? c.left : c.right).push_back(std::size_t(it - names_.begin()));
        }
    if (p.textual()) {
        // The text reading compares the two variables themselves.
        const std::vector<Node>& words = p.textual()->nodes();
        const int w = belowBindings(words, p.textual()->root(), names_.size(), Node::LetStr);
        if (w < 0) return std::nullopt;
        const Node& cmp = words[std::size_t(w)];
        if (cmp.kind != Node::StrRel || cmp.op != rel.op || c.left.size() != 1 || c.right.size() != 1 ||
            nodes[std::size_t(rel.a)].kind != Node::VarNum || nodes[std::size_t(rel.b)].kind != Node::VarNum ||
            words[std::size_t(cmp.a)].name != names_[c.left[0]] || words[std::size_t(cmp.b)].name != names_[c.right[0]])
            return std::nullopt;
        c.textual = true;
    }
    return c;
}

float ExpCondition::sideValue(bool left, std::span<const ExpValue* const> values) {
    if (!comparison()) throw InternalError("ExpCondition::sideValue: not one comparison");
    Parsed& p = *parsed_;
    const std::vector<std::size_t>& side = left ? p.shape->left : p.shape->right;
    if (values.size() != side.size()) throw InternalError("ExpCondition::sideValue: one value per name of the side expected");
    p.sideSlots.assign(names_.size(), nullptr);
    for (std::size_t i = 0; i < side.size(); ++i) {
        if (!values[i] || !values[i]->isNumber) throw InternalError("ExpCondition::sideValue: a number expected");
        p.sideSlots[side[i]] = values[i];
    }
    return p.numeric()->evaluateOperand(text_, p.comparisonAt, left, p.sideSlots);
}

}  // namespace axf::filter
