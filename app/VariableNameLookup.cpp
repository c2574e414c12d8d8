#include "app/VariableNameLookup.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "filter/VariableBinding.h"
#include "query/MatchRemoval.h"

namespace axf::app {
namespace {

// The lowest and highest numbers of a run that has entries: the highest
// found by halving, each step one lookup over the query's depth.
std::pair<std::int64_t, std::int64_t> numberRange(const query::VariableRun& run) {
    const std::int64_t lowest = run.firstFrom(std::numeric_limits<std::int64_t>::min())->number;
    std::int64_t low = lowest, high = std::numeric_limits<std::int64_t>::max();
    while (low < high) {  // the highest is in [low, high]
        const std::int64_t middle = std::int64_t(std::uint64_t(low) + (std::uint64_t(high) - std::uint64_t(low)) / 2 + 1);
        if (run.firstFrom(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return {lowest, low};
}

}  // namespace

VariableNameLookup::VariableNameLookup(const query::VariableList& variables) {
    for (const query::VariableList::Segment& s : variables.segments()) {
        Segment mine;
        if (s.run) {
            mine.run = s.run;
        } else {
            // The last pair of a number stands, as a walk over the pairs in
            // order leaves it.
            for (const auto& [numberText, variable] : *s.pairs)
                mine.names[query::readLabelNumber(numberText)] = placeOf(variable);
        }
        segments_.push_back(std::move(mine));
    }
    for (const std::string& variable : variables.distinctNames()) {
        std::string name = filter::associationName(variable);
        if (std::find(declared_.begin(), declared_.end(), name) == declared_.end()) declared_.push_back(std::move(name));
    }
    eachNumberOnce_ = listedOnce(variables, segments_);
}

std::int32_t VariableNameLookup::placeOf(const std::string& variable) {
    std::string name = filter::associationName(variable);
    auto [at, fresh] = placeOfName_.try_emplace(name, std::int32_t(names_.size()));
    if (fresh) names_.push_back(std::move(name));
    return at->second;
}

const std::string* VariableNameLookup::nameAt(std::int64_t number) {
    auto known = looked_.find(number);
    if (known == looked_.end()) {
        std::int32_t place = -1;
        for (auto s = segments_.rbegin(); s != segments_.rend() && place < 0; ++s) {
            if (s->run) {
                if (std::optional<query::VariableRun::Entry> e = s->run->firstFrom(number); e && e->number == number)
                    place = placeOf(e->name);
                continue;
            }
            if (auto it = s->names.find(number); it != s->names.end()) place = it->second;
        }
        known = looked_.emplace(number, place).first;
    }
    return known->second < 0 ? nullptr : &names_[std::size_t(known->second)];
}

bool VariableNameLookup::listedOnce(const query::VariableList& variables, const std::vector<Segment>& segments) {
    std::vector<const query::VariableRun*> runs;
    for (const Segment& s : segments)
        if (s.run && s.run->firstFrom(std::numeric_limits<std::int64_t>::min())) runs.push_back(s.run.get());
    // The pairs listed one by one: against each other, then against the runs.
    std::unordered_set<std::int64_t> listed;
    for (const query::VariableList::Segment& s : variables.segments()) {
        if (s.run) continue;
        for (const auto& [numberText, variable] : *s.pairs) {
            const std::int64_t number = query::readLabelNumber(numberText);
            if (!listed.insert(number).second) return false;
            for (const query::VariableRun* run : runs)
                if (run->holds(number)) return false;
        }
    }
    // A run lists each of its numbers once; two runs share none where
    // their ranges are apart, else the smaller one's are looked up.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const query::VariableRun* run : runs) ranges.push_back(numberRange(*run));
    for (std::size_t a = 0; a < runs.size(); ++a)
        for (std::size_t b = a + 1; b < runs.size(); ++b) {
            if (ranges[a].second < ranges[b].first || ranges[b].second < ranges[a].first) continue;
            const bool aSmaller = runs[a]->count() <= runs[b]->count();
            const query::VariableRun& small = aSmaller ? *runs[a] : *runs[b];
            const query::VariableRun& other = aSmaller ? *runs[b] : *runs[a];
            for (std::optional<query::VariableRun::Entry> e = small.firstFrom(std::numeric_limits<std::int64_t>::min()); e;
                 e = small.firstFrom(e->number + 1)) {
                if (other.holds(e->number)) return false;
                if (e->number == std::numeric_limits<std::int64_t>::max()) break;
            }
        }
    return true;
}

}  // namespace axf::app
