#include "filter/RemainingValue.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "filter/Exp.h"
#include "query/MatchRemoval.h"

namespace axf::filter {

namespace {

// Whether the text, read as the beginning of a longer value, leaves that
// value no way to be a number: neither it nor it with one more digit is
// one (a number is digits, then optionally a point and digits, so every
// beginning of one that is not itself a number ends with its point).
bool startsNoNumber(const std::string& text) { return !classifyValue(text).isNumber && !classifyValue(text + '0').isNumber; }

}  // namespace

bool ValueBeginning::read(std::string_view text) {
    if (state_ != State::Reading) return false;
    if (!first_) value_ += ' ';
    first_ = false;
    // The beginning read stands for the value once its trimmed text runs
    // past `enough` and what was read ends with a byte that is not a blank
    // (the whole value's trimmed text then begins with it).
    auto standsForValue = [&]() -> bool {
        if (value_.size() <= enough_) return false;
        const ExpValue v = classifyValue(value_);
        return v.text.size() > enough_ && v.text.data() + v.text.size() == value_.data() + value_.size();
    };
    // A long text is read a part at a time, so that a value of one large
    // text is not copied whole.
    while (!text.empty()) {
        const std::size_t part = std::min(text.size(), enough_ + 1);
        value_ += text.substr(0, part);
        text.remove_prefix(part);
        if (!standsForValue()) continue;
        value_ = std::string(classifyValue(value_).text);
        state_ = startsNoNumber(value_) ? State::Cut : State::MaybeNumber;
        return false;
    }
    return true;
}

std::optional<std::string> ValueBeginning::value(bool* cut) {
    if (cut) *cut = state_ == State::Cut;
    if (state_ == State::MaybeNumber) return std::nullopt;
    return std::move(value_);
}

std::optional<std::string> remainingValue(const query::RemovalOverlay& overlay, std::int64_t position, std::size_t enough,
                                          bool* cut) {
    if (cut) *cut = false;
    const index::DocumentTree& d = overlay.document();
    const std::int64_t last = d.last(position);
    std::int64_t q = overlay.skipRemoved(position + 1);
    if (q > last) return std::nullopt;
    ValueBeginning beginning(enough);
    for (; q <= last; q = overlay.skipRemoved(q + 1))
        if (d.isText(q) && !beginning.read(d.label(q))) break;
    return beginning.value(cut);
}

std::optional<std::string> remainingWholeValue(const query::RemovalOverlay& overlay, std::int64_t position) {
    // No beginning that long ever stands for the value.
    return remainingValue(overlay, position, std::numeric_limits<std::size_t>::max() - 1);
}

}  // namespace axf::filter
