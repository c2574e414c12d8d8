// A bound on the room a search may take on one thread, for a caller that
// can count another way: past it, the search stops at its next step.
//
// The tree nodes a search makes live in the arena for the rest of the run,
// and its lists grow with them: the arena's growth since the bound was set
// measures both the work done and the room held. A search reads the bound
// at each query node it searches below a list of parent matches
// (checkSearchWork), so it stops within one node's work of the bound.
#pragma once

#include <cstddef>

namespace axf::query {

class SearchWorkLimit {
public:
    // Raised by checkSearchWork once the arena has grown past the bound of
    // the innermost live limit.
    struct Crossed {};
    // From now on, while this object lives on this thread, a search may
    // make at most `bytes` more bytes of the arena.
    explicit SearchWorkLimit(std::size_t bytes);
    ~SearchWorkLimit();
    SearchWorkLimit(const SearchWorkLimit&) = delete;
    SearchWorkLimit& operator=(const SearchWorkLimit&) = delete;

    // Whether checkSearchWork raised Crossed under this limit.
    bool crossed() const { return crossed_; }

private:
    friend void checkSearchWork();
    std::size_t start_;
    std::size_t most_;
    bool crossed_ = false;
    SearchWorkLimit* outer_;
};

// Raises SearchWorkLimit::Crossed where a limit lives on this thread and
// the arena has grown past it; nothing otherwise.
void checkSearchWork();

}  // namespace axf::query
