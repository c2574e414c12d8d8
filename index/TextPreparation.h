// Text preparation: before a document is walked, its newlines and tabs are
// removed from character data, CDATA sections and comments, and turned into
// one blank each inside markup. The walk reads the prepared text; a failure
// names its place by the byte offset in the original text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "index/SourcePosition.h"

namespace axf::index {

// The document text with its newlines and tabs removed from character data,
// CDATA sections and comments, and turned into one blank each inside markup
// (tags, the document-type line and processing instructions, from '<' to the
// '>' that closes them, quoted literals respected).
std::string removeLineBreaksAndTabs(std::string_view text);
// The same, telling the record what it removes and turns into blanks.
std::string removeLineBreaksAndTabs(std::string_view text, PreparationRecord& record);

// The offset in the text of the byte that stands at the given offset of
// removeLineBreaksAndTabs(text); the text's length when that is past its end.
std::size_t originalOffset(std::string_view text, std::size_t preparedOffset);

// True when the text holds only blanks, newlines and tabs (the empty text too).
bool isBlankText(std::string_view text);

// Where the preparation stands between two bytes: in a text (or between
// constructs), in a tag, or in a quoted literal of a tag.
enum class ScanState : unsigned char { Text, Tag, DoubleQuoted, SingleQuoted };

// What the preparation of a part of a text did: the prepared bytes it
// wrote, and the bytes of the part it took.
struct PreparedPart {
    std::size_t written;
    std::size_t taken;
};

// The preparation of a text that comes a part at a time, each part prepared
// in place; the prepared parts put together are removeLineBreaksAndTabs of
// the parts put together, and the record tells what it removed and turned
// into blanks at their offsets in the whole prepared text.
class PartPreparation {
public:
    explicit PartPreparation(PreparationRecord& record) : record_(record) {}
    // Prepares data[0, size), the next bytes of the text (`last`: its final
    // ones), writing the prepared bytes from data on. A part that is not
    // the last is taken up to the construct whose kind or end lies past it;
    // the bytes from `taken` on are left as they are, to come first in the
    // next part.
    PreparedPart prepare(char* data, std::size_t size, bool last);
    // The prepared bytes written so far, and the text's bytes they come from.
    std::size_t preparedBytes() const { return prepared_; }
    std::size_t originalBytes() const { return original_; }

private:
    PreparationRecord& record_;
    ScanState state_ = ScanState::Text;
    std::size_t prepared_ = 0;
    std::size_t original_ = 0;
};

// Told from time to time that the prepared bytes before k will not be read
// again, so that their storage can go back to the system.
using ReadProgress = std::function<void(std::size_t)>;
// `places` tells the prepared text's offsets in the user's terms: the
// offset in the original text, and the document's name, line and column.
using PreparedTextUse = std::function<void(std::string_view prepared, const PreparedPlaces& places, const ReadProgress& done)>;

// Prepares a copy of the text in storage of its own (neither cleared first
// nor kept past the call) and hands it to `use`.
void withPreparedCopy(std::string_view text, const DocumentOrigin& origin, const PreparedTextUse& use);
// Prepares the text in its own storage, which is taken, hands it to `use`,
// and frees it once `use` returns.
void withPreparedInPlace(std::string&& text, const DocumentOrigin& origin, const PreparedTextUse& use);

}  // namespace axf::index
