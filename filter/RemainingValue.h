// The value an expression condition reads of a bound element, read by
// position from the document as a negated rule's removals left it, without
// building the element's current subtree.
//
// The value of an element with children is the text of every text node
// below it, joined by single blanks (ConditionCheck.h), so after a removal
// it is the texts of the remaining text nodes in document order: a walk of
// the remaining positions that passes each removed range in one step.
//
// A condition that reads one value alone decides on a long text by its
// beginning: it compares the value with itself, with words of its own text
// (each a comparison that a difference or an end within the word decides),
// or with concatenations of those (which a long value can only equal where
// it stands on both sides in the same place); and it reads a value as a
// number only where the whole text is one. So where the value's text,
// without its surrounding blanks, runs on past `enough` bytes and cannot
// be a number, the walk stops there, and the beginning it read stands for
// the whole value: every such condition whose text is shorter than
// `enough` gives it the same verdict as the whole value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace axf::query {
class RemovalOverlay;
}

namespace axf::filter {

// The texts of an element's text nodes, read one after another in document
// order, up to where the beginning read stands for the value as above.
class ValueBeginning {
public:
    explicit ValueBeginning(std::size_t enough) : enough_(enough) {}
    // Reads the next text node's text; false once nothing more need be read.
    bool read(std::string_view text);
    // The value read (see remainingValue): the whole value, or the beginning
    // that stands for it (`cut`), or absent where that beginning could start
    // a number.
    std::optional<std::string> value(bool* cut);

private:
    enum class State { Reading, Cut, MaybeNumber };
    std::size_t enough_;
    std::string value_;
    bool first_ = true;
    State state_ = State::Reading;
};

// The value of the remaining element at the position (which must have
// children in the document), as above: the whole value, or a beginning of it
// that stands for it under conditions shorter than `enough` bytes. Absent
// where no child of the element remains (the value is then its name) or
// where the beginning read could start a number (the caller reads the whole
// value). `cut`, where given, tells whether the walk stopped before the end
// (the text returned is then the beginning of the whole value's text without
// its surrounding blanks, which may run on past it).
std::optional<std::string> remainingValue(const query::RemovalOverlay& overlay, std::int64_t position, std::size_t enough,
                                          bool* cut = nullptr);

// The whole value of the remaining element at the position (which must have
// children in the document), read by position; absent where no child of it
// remains.
std::optional<std::string> remainingWholeValue(const query::RemovalOverlay& overlay, std::int64_t position);

}  // namespace axf::filter
