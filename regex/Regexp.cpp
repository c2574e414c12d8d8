/*
 * Compiles text patterns into runnable programs and turns the offsets a run yields into text. The
 * one-shot search builds a Regex for a single call and drops it, so repeated use compiles the
 * pattern again each time.
 */
#include "regex/Regexp.h"

namespace axf::regex {

namespace {

// The search of a pattern compiled with the caller's matchers and assertions.
RegexResult searchExtS(std::string_view pattern, const std::vector<MatcherFlag>& flags, const std::vector<UserMatcher<char>>& fns,
                       const std::vector<Assertion<char>>& asserts, std::string_view input) {
    // An inverted interval throws out of this call and so never becomes ILLEGAL.
    std::optional<Regex> re = Regex::compile(pattern, flags, fns, asserts);
    if (!re) return RegexResult::illegal();
    return re->search(input);
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, const std::vector<MatcherFlag>& flags,
                                    const std::vector<UserMatcher<char>>& fns, const std::vector<Assertion<char>>& asserts) {
    std::optional<CompiledRegex<char>> c = compileRegexpS(pattern, flags, fns, asserts);
    if (!c) return std::nullopt;
    return Regex(std::move(*c));
}

std::optional<MatchSpans> Regex::find(std::string_view input) const { return program_.run(charSpan(input)); }

std::optional<MatchSpans> Regex::findAtStart(std::string_view input) const { return program_.runAtStart(charSpan(input)); }

// The slices are copies, so the result may outlive the input: a match at 1 to 3 in "xaby" gives
// "x", "ab" and "y".
RegexResult Regex::search(std::string_view input) const { return detail::toResult<std::string>(find(input), charSpan(input)); }

RegexResult searchS(std::string_view pattern, const std::vector<MatcherFlag>& flags, std::string_view input) {
    return searchExtS(pattern, flags, {}, {}, input);
}

}  // namespace axf::regex
