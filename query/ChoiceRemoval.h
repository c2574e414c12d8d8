// What the removal of tied choices (RemovalOverlay::removeEveryTiedChoice)
// may be told about the conditions beside the trees they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "xml/XML.h"

namespace axf::query {

// While it lives, RemovalOverlay::removeEveryTiedChoice is told, for each
// list, which query numbers bind names that the list's conditions read.
// A variable binds the children its node has left (those it did not match
// itself), so a tree read whose nodes of those numbers have no child left
// binds nothing the conditions read, and adds nothing to what they see: a
// match's verdict follows from its trees read that still bind something.
// That changes only with a removal below the match's root, which the walk
// follows anyway.
class BoundNumbersScope {
public:
    using Test = std::function<bool(std::size_t list, std::int64_t queryNumber)>;
    explicit BoundNumbersScope(Test read);
    ~BoundNumbersScope();
    BoundNumbersScope(const BoundNumbersScope&) = delete;
    BoundNumbersScope& operator=(const BoundNumbersScope&) = delete;
    // The test of the innermost live scope, or nullptr.
    static const Test* current();

private:
    Test read_;
    const BoundNumbersScope* previous_;
};

// While it lives, RemovalOverlay::removeEveryTiedChoice is told, for each
// list whose verdicts follow from the trees that still bind (see
// BoundNumbersScope), which trees read, standing for themselves, refuse
// every match that holds them as the document stands: a name that the
// list's conditions need is bound by that tree alone in any match, and the
// conditions' patterns drop every value it binds there. Such a verdict
// reads the document at the tree's read nodes only, and holds until a
// removal reaches one of them.
class RefusingTreeScope {
public:
    using Test = std::function<bool(std::size_t list, const xml::Tree* tree)>;
    explicit RefusingTreeScope(Test refuses);
    ~RefusingTreeScope();
    RefusingTreeScope(const RefusingTreeScope&) = delete;
    RefusingTreeScope& operator=(const RefusingTreeScope&) = delete;
    // The test of the innermost live scope, or nullptr.
    static const Test* current();

private:
    Test refuses_;
    const RefusingTreeScope* previous_;
};

// How many entries removeEveryTiedChoice and removeEveryTiedCoveringChoice
// bound (and removed, where the conditions accepted them), so far on this
// thread (for tests).
std::uint64_t tiedChoicesExamined();

}  // namespace axf::query
