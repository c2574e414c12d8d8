// The direct walk: the walk of a whole prepared document that reads the
// common constructs straight from the text and leaves the rest to the event
// parser.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/PageMemory.h"
#include "index/EventWalk.h"
#include "index/TextPreparation.h"

namespace axf::index {

// The walk of a whole document: `prepared` is removeLineBreaksAndTabs(original).
// The common constructs are read straight from the text; from the first
// construct out of the ordinary on (or from the start, for an unusual
// prolog) the event parser's events are walked. The result, and every
// failure, is that of walking the events of parseDocument(prepared): events
// that stop before the end of the text throw Fatal with the byte offset in
// `original` and what stands there.
BuildResult buildIndexesDirect(std::string_view prepared, std::string_view original);
// The same, with the offsets in the original text and the places of the
// messages given by `places`, and done, when given, told from time to time
// how far the text has been read. A name outside the vocabulary gets its
// place (BuildResult::unknownNamePlace) here, while the text is at hand.
// `texts`, `readBelow` and `listed`: as NodeWalk's.
BuildResult buildIndexesDirect(std::string_view prepared, const PreparedPlaces& places, ReadProgress done,
                               TextLabels texts = TextLabels::Filed, std::span<const std::string> readBelow = {},
                               std::span<const std::string> listed = {});

// The bytes of the window through which a text read a part at a time is
// prepared and walked: one huge page, faulted in at once where the system
// gives huge pages (a smaller window takes hundreds of faults of small pages).
inline constexpr std::size_t kWindowBytes = kHugePageBytes;

// The same walk, over the text the source gives, read through a window of
// windowBytes (or of the text's size and a little room, where the source
// says it is smaller) that is used again for each part: each part is
// prepared in place and walked, its texts filed before the window takes the
// next part. The origin says which texts are filed (TextLabels).
// A construct longer than half the window grows it; where the event parser
// takes over, the rest of the text is gathered in the window first. The
// source is read to its end, whatever the walk leaves of it.
BuildResult buildIndexesFromSource(TextSource& source, const DocumentOrigin& origin, std::size_t windowBytes = kWindowBytes);

}  // namespace axf::index
