// Input quoted in a message is cut short: a name or text of any length taken
// from a document or a filter shows at most a fixed number of its bytes,
// followed by "..." when it was longer, and its control bytes are written
// out, so that a message stays one short line whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace axf {

// Names, texts, patterns and numerals quoted in messages.
inline constexpr std::size_t kQuotedInputBytes = 40;
// File names: long enough for any ordinary path.
inline constexpr std::size_t kQuotedPathBytes = 256;

// The first `limit` bytes of `text`, and "..." when it is longer, with the
// control bytes among them written out (showControlBytes).
std::string cutForMessage(std::string_view text, std::size_t limit = kQuotedInputBytes);

// The text with its control bytes written out, so that a message quoting it
// stays on one readable line: a tab, a line feed and a carriage return as
// \t, \n and \r, any other byte below 32 and byte 127 as \x and two hex
// digits. Every other byte stays as it is.
std::string showControlBytes(std::string_view text);

}  // namespace axf
