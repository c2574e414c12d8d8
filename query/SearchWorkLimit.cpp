/*
 * Bounds a search by arena growth: a limit notes the arena's size when it starts, and
 * checkSearchWork throws once growth passes the innermost limit.
 */
#include "query/SearchWorkLimit.h"

#include "xml/Arena.h"

namespace axf::query {
namespace {

thread_local SearchWorkLimit* innermost = nullptr;

}  // namespace

SearchWorkLimit::SearchWorkLimit(std::size_t bytes) : start_(xml::Arena::bytesUsed()), most_(bytes), outer_(innermost) {
    innermost = this;
}

SearchWorkLimit::~SearchWorkLimit() { innermost = outer_; }

void checkSearchWork() {
    SearchWorkLimit* limit = innermost;
    // Growth of exactly most_ bytes still passes.
    if (!limit || xml::Arena::bytesUsed() - limit->start_ <= limit->most_) return;
    limit->crossed_ = true;
    throw SearchWorkLimit::Crossed{};
}

}  // namespace axf::query
