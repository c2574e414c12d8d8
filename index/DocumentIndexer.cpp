/*
 * Turns XML text into an IndexedDocument in two steps: a walk yields a BuildResult, then
 * indexedDocument moves its parts out. For text in memory the walk runs inside a callback that is
 * given the prepared text, and an optional carries the result out. For a source the walk does its
 * own preparing, window by window.
 */
#include "index/DocumentIndexerInternal.h"

#include <optional>
#include <utility>

#include "common/Fatal.h"

namespace axf::index {

IndexedDocument indexedDocument(BuildResult walked) {
    IndexedDocument doc;
    // The unknown name's place goes along because the merge waits for the first lookup, after the
    // walk.
    doc.elementIndex = MergedElementIndex(std::move(walked.elementIndex), std::move(walked.unknownNamePlace));
    doc.textIndex = std::move(walked.textIndex);
    doc.mapping = std::move(walked.mapping);
    doc.tree = std::move(walked.tree);
    return doc;
}

IndexedDocument parseText(std::string_view text, const DocumentOrigin& origin) {
    std::optional<BuildResult> walked;
    withPreparedCopy(
        text, origin, [&walked, &origin](std::string_view prepared, const PreparedPlaces& places, const ReadProgress& done) {
            walked.emplace(buildIndexesDirect(prepared, places, done, origin.texts, origin.readBelow, origin.listed));
        });
    // The callback must have run by now, since the optional is read without a check.
    return indexedDocument(std::move(*walked));
}

IndexedDocument parseTextInPlace(std::string&& text, const DocumentOrigin& origin) {
    std::optional<BuildResult> walked;
    withPreparedInPlace(
        std::move(text), origin,
        [&walked, &origin](std::string_view prepared, const PreparedPlaces& places, const ReadProgress& done) {
            walked.emplace(buildIndexesDirect(prepared, places, done, origin.texts, origin.readBelow, origin.listed));
        });
    return indexedDocument(std::move(*walked));
}

IndexedDocument parseTextFromSource(const DocumentOrigin& origin, std::size_t windowBytes) {
    if (!origin.source) throw InternalError("parseTextFromSource: the origin has no source");
    return indexedDocument(buildIndexesFromSource(*origin.source, origin, windowBytes));
}

}  // namespace axf::index
