#include "filter/RemainingValue.h"

#include <algorithm>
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

std::optional<std::string> remainingValue(const query::RemovalOverlay& overlay, std::int64_t position, std::size_t enough,
                                          bool* cut) {
    if (cut) *cut = false;
    const index::DocumentTree& d = overlay.document();
    const std::int64_t last = d.last(position);
    std::int64_t q = overlay.skipRemoved(position + 1);
    if (q > last) return std::nullopt;
    std::string value;
    // The beginning read stands for the value once its trimmed text runs
    // past `enough` and what was read ends with a byte that is not a blank
    // (the whole value's trimmed text then begins with it).
    auto standsForValue = [&]() -> bool {
        if (value.size() <= enough) return false;
        const ExpValue v = classifyValue(value);
        return v.text.size() > enough && v.text.data() + v.text.size() == value.data() + value.size();
    };
    bool first = true;
    for (; q <= last; q = overlay.skipRemoved(q + 1)) {
        if (!d.isText(q)) continue;
        if (!first) value += ' ';
        first = false;
        // A long text is read a part at a time, so that a value of one large
        // text is not copied whole.
        std::string_view text = d.label(q);
        while (!text.empty()) {
            const std::size_t part = std::min(text.size(), enough + 1);
            value += text.substr(0, part);
            text.remove_prefix(part);
            if (!standsForValue()) continue;
            const std::string beginning(classifyValue(value).text);
            if (!startsNoNumber(beginning)) return std::nullopt;
            if (cut) *cut = true;
            return beginning;
        }
    }
    return value;
}

}  // namespace axf::filter
