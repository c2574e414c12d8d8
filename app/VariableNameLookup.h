// The variables of a query looked up by node number, for the counts that
// read which names the matches of a tied entry bind.
//
// The extended query of a deep chain lists a variable for each copy of its
// nodes, millions of pairs held as a run (query::VariableRun) that makes
// them one at a time; such a count looks up only the nodes its matches
// hold. So the lists of pairs are held in a table by number, a run is
// asked for the node on demand (a walk over the query's depth), and each
// answer is kept: the work grows with the nodes looked up, not with the
// pairs listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "query/QueryAnnotation.h"

namespace axf::app {

class VariableNameLookup {
public:
    explicit VariableNameLookup(const query::VariableList& variables);

    // The name the variable of the node numbered `number` binds as (a
    // copy's as the variable it copies, filter::associationName), read
    // from the last pair with that number; null where no pair has it.
    const std::string* nameAt(std::int64_t number);

    // The names the variables bind as, each once.
    const std::vector<std::string>& declaredNames() const { return declared_; }

    // Whether no two pairs of the list have one number.
    bool eachNumberOnce() const { return eachNumberOnce_; }

private:
    struct Segment {
        std::unordered_map<std::int64_t, std::int32_t> names;  // a list of pairs: number -> its name's place in names_
        std::shared_ptr<const query::VariableRun> run;         // or a run
    };
    std::int32_t placeOf(const std::string& variable);
    static bool listedOnce(const query::VariableList& variables, const std::vector<Segment>& segments);

    std::vector<Segment> segments_;
    std::vector<std::string> names_;  // the names met so far, each once
    std::unordered_map<std::string, std::int32_t> placeOfName_;
    std::unordered_map<std::int64_t, std::int32_t> looked_;  // number -> place in names_, or -1
    std::vector<std::string> declared_;
    bool eachNumberOnce_ = true;
};

}  // namespace axf::app
