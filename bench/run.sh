#!/usr/bin/env bash
# Whole-program benchmark: builds axfilter in Release, generates auction
# documents of 1, 10 and 100 MB, runs the fixed filter set on each and prints
# a Markdown table of wall time and peak resident memory per filter and size,
# with xmllint --xpath on the equivalent XPath beside the exact queries.
#
#   bench/run.sh [SIZE_MB ...]        (default: 1 10 100)
#   bench/run.sh fixed                (the fixed documents alone)
#
# Environment:
#   BENCH_DIR   where documents and outputs go (default /tmp/axbench)
#   BUILD_DIR   the Release build folder (default build)
#   OUT_DIR     where the outputs go (default BENCH_DIR/out)
#   RUNS        runs per measurement, the fastest kept (default 3 below
#               100 MB, 1 from 100 MB up)
#   MEM_LIMIT_MB address-space limit of each run (default 8192): a run that
#               needs more fails instead of taking the machine's memory
#   TIME_LIMIT  seconds after which a run is stopped (default 900)
#   BIN         an axfilter binary to measure instead of building one (for
#               the outputs of another build)
#
# Besides the auction documents of each size, a few fixed documents are made
# once (deep chains of one element name, and the small example document) for
# the query shapes whose size is their depth or width; they are measured once
# and listed in a table of their own. Every row gives peak resident memory
# per byte of the document (peak RSS bytes / document bytes) beside the time.
#
# Beside each figure stands the run's time over the floor of the machine
# for it (bench/MemoryFloor.cpp, run right after the run): reading the
# document (the fastest of three reads) plus first-touching as many bytes as
# the run's peak memory on huge pages, touched first thing in a fresh
# process, before it has freed any memory (MemoryFloor's `fresh`: its
# `touchhuge` re-touches pages given back a moment before, which can cost
# ten times less than a first touch). No run that reads the document and
# holds that much can be faster.
#
# Every run's standard output is kept in OUT_DIR/SIZE/NAME.out with the
# time line of the search replaced by TIMEDIFF, so that outputs of two builds
# can be compared with diff -r.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/axbench}
build=${BUILD_DIR:-$root/build}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1 10 100)
[ "${sizes[0]}" = fixed ] && sizes=()  # bench/run.sh fixed: the fixed documents alone

need() {  # need COMMAND PACKAGE: install PACKAGE with apt-get when COMMAND is missing
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "installing $2" >&2
    if [ -z "${apt_updated:-}" ]; then apt-get update -qq >&2; apt_updated=1; fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >&2
  fi
}
need xmllint libxml2-utils
[ -x /usr/bin/time ] || need /usr/bin/time time
need python3 python3

if [ -n "${BIN:-}" ]; then
  bin=$(realpath "$BIN")
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
  cmake --build "$build" -j"$jobs" --target axfilter >/dev/null
  bin=$(realpath "$build/axfilter")
fi

mkdir -p "$work"

# The floor program, built from this tree whatever binary is measured.
floor_bin=$work/memory_floor
if [ ! -x "$floor_bin" ] || [ "$root/bench/MemoryFloor.cpp" -nt "$floor_bin" ] || [ "$root/common/PageMemory.cpp" -nt "$floor_bin" ]; then
  c++ -O2 -std=c++20 -I"$root" "$root/bench/MemoryFloor.cpp" "$root/common/PageMemory.cpp" -o "$floor_bin"
fi

out_dir=${OUT_DIR:-$work/out}
mem_limit=${MEM_LIMIT_MB:-8192}
time_limit=${TIME_LIMIT:-900}

cd "$work"

# name | filter (DOC stands for the document file, BAR for the filter's "|") |
# equivalent XPath or empty
filters=(
  "exact|filterAllExact person(name(X)) in file 'DOC'|//person/name"
  "all|filterAllBest person(name(X)) in file 'DOC'|"
  "one|filterOneBest person(name(X)) in file 'DOC'|"
  "approx3|filterAllBest people(person(age(), city())) in file 'DOC'|"
  "or|filterAllBest or(person(age()), item(location())) in file 'DOC'|"
  "regex|filterAllBest person(name(X)) in file 'DOC' where &X match [A-J].*&|"
  "expr|filterAllBest open_auction(initial(X), current(Y)) in file 'DOC' where &Y > X + 100&|"
  "count|count (filterAllExact item(name()) in file 'DOC')|count(//item/name)"
  "negated|filterAllBest person(creditcard()) in file 'DOC' (N)|"
  # An `and` group under an `or` in mode all, written first and last.
  "andfirst|filterAllBest people((person(name()), person(age()), person(city())) BAR person(phone())) in file 'DOC'|"
  "andlast|filterAllBest people(person(phone()) BAR (person(name()), person(age()), person(city()))) in file 'DOC'|"
  # A top-level `or` whose two tied operands come first, and last.
  "tiedfirst|filterAllBest or(site(person(name())), site(person(name())), people(person(name()))) in file 'DOC'|"
  "tiedlast|filterAllBest or(people(person(name())), site(person(name())), site(person(name()))) in file 'DOC'|"
  # A variable bound to one large subtree that every result shares.
  "bigvar|filterAllExact site(regions(X), person()) in file 'DOC'|"
  # Children that no parent match can hold: counted, and through the
  # deletion alternatives of an approximate statement.
  "nowhere|count (filterAllExact person(site(item(), item())) in file 'DOC')|"
  "nowhere3|filterAllBest interest(parlist(closed_auctions(itemref(), asta_chiusa(), description()))) in file 'DOC'|"
  "chain19|filterAllBest site(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist())))))))))))))))))) in file 'DOC'|"
  "chain20var|filterAllBest site(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(text(X)))))))))))))))))))) in file 'DOC' where &X match [a-z].*&|"
  "chain20tie|filterAllBest site(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(text(keyword(),keyword())))))))))))))))))))) in file 'DOC'|"
  # The same through a selector, which keeps both shortcuts of the search.
  "selector|count (filterAllExact open_auction(site(bidder(), bidder()), initial[1]()) in file 'DOC')|"
  # Products of whole queries that can never be the result of the `or`
  # around them (a cheaper operand), in every place, and under a nested `or`.
  "prodnever|count (filterAllBest or(and(person(), item(age())), site()) in file 'DOC')|"
  "prodnever2|count (filterAllBest or(site(), and(item(age()), person())) in file 'DOC')|"
  "prodnever3|count (filterAllBest or(site(), or(item(location()), and(person(), item(age())))) in file 'DOC')|"
  # Tied siblings in an operand of an `xor` that can never be kept (an
  # operand before it has matches of cost 0): never searched.
  "xornever|filterAllBest xor(person(name()), people((person(), person()) BAR person())) in file 'DOC'|"
  "orselector|count 1 (filterAllBest or(bidder(), regions(asia(mailbox(X)), (europe(item(X), item(X), item(X)) BAR samerica(articolo[2]())))) in file 'DOC' where &X match [A-M].*&)|"
  # Products counted: every pair, and the pairs within a bound.
  "prodcount|count (filterAllExact and(person(), item()) in file 'DOC')|"
  "prodcount2|count (filterAllExact and(item(), person()) in file 'DOC')|"
  "prodbound|count 2 (filterAllBest and(person(name()), item(payment())) in file 'DOC')|"
  "prodbound2|count 2 (filterAllBest and(item(payment()), person(name())) in file 'DOC')|"
  # A product printed (1.9 MB of output at 1 MB, 159 MB at 10 MB).
  "prodprint|filterAllBest and(africa(item(name())), asia(item(name()))) in file 'DOC'|"
  "prodprint2|filterAllBest and(asia(item(name())), africa(item(name()))) in file 'DOC'|"
  # An `and` group in a list of three whose second operand is dearer and
  # whose third is cheaper, in each place.
  "bound3first|count (filterAllBest people((person(name()), person(open_auction())) BAR person(open_auction(), open_auction()) BAR person()) in file 'DOC')|"
  "bound3mid|count (filterAllBest people(person(open_auction(), open_auction()) BAR (person(name()), person(open_auction())) BAR person()) in file 'DOC')|"
  "bound3last|count (filterAllBest people(person(open_auction(), open_auction()) BAR person() BAR (person(name()), person(open_auction()))) in file 'DOC')|"
  # Conditions over a product, each over the variables of one of its
  # queries: checked on that query's matches, never on every pair; counted
  # in both operand orders, over an `and` of three, and printed.
  "prodcond|count (filterAllBest and(person(name(X)), item(name())) in file 'DOC' where &X match [A-J].*&)|"
  "prodcond2|count (filterAllBest and(item(name()), person(name(X))) in file 'DOC' where &X match [A-J].*&)|"
  "prodcond3|count (filterAllExact and(person(name()), item(name()), item(location(Y))) in file 'DOC' where &Y match .*a.*&)|"
  "prodcondprint|filterAllBest and(africa(item(name(X))), asia(item(name()))) in file 'DOC' where &X match [a-j].*&|"
  # Tied operands of a top-level `or`: their product is counted, not built.
  "tiedcount|count (filterAllBest or(person(name()), item(name()), person(name())) in file 'DOC')|"
  "tiedcount2|count (filterAllBest or(item(name()), person(name()), person(name())) in file 'DOC')|"
  "tiedcheck|count 0 (filterAllBest site(closed_auctions(Z) BAR catgraph(edge(to(Z)) BAR edge(Z))) in file 'DOC' where &Z > 20&)|"
  # Tied alternatives and tied siblings under a negated rule, which removes
  # what its matches cover: no product of the ties is built.
  "negties|filterAllBest people((person(), person()) BAR person()) in file 'DOC' (N)|"
  "negties2|filterAllExact site(people(person()), people(person(age()) BAR person(name()))) in file 'DOC' (N)|"
  "negand|filterAllBest and(person(name()), item(name())) in file 'DOC' (N)|"
  # The same where a selector picks among the matches of another node: only
  # below that node is every tie made.
  "negtiesel|filterAllBest people((person(), person()) BAR person(emailaddress[1]())) in file 'DOC' (N)|"
  # Tied alternatives that bind a variable, in the query an `xor` keeps:
  # removed from the covering matches, as a single query's.
  "negxor|filterBestExact xor(regions(incategory() BAR location(X)), closed_auction()) in file 'DOC' (N)|"
  # Tied alternatives and tied siblings counted: n^3 embeddings for n persons
  # (73.6 million at 1 MB), counted below each match, never built; alone
  # and as an operand of a product.
  "tiecount|count (filterAllBest people((person(), person()) BAR person()) in file 'DOC')|"
  "tiecountand|count (filterAllBest and(people((person(), person()) BAR person()), item(name())) in file 'DOC')|"
  # The same under a condition over a variable: ties merge only where they
  # bind no variable.
  "tiecountcond|count (filterAllBest people((person(name(X)), person()) BAR person()) in file 'DOC' where &X match A.*&)|"
  # The same where another operand holds a selector: only that operand's
  # ties stand alone.
  "tiecountsel|count (filterAllBest and(people((person(), person()) BAR person()), description(text[1]())) in file 'DOC')|"
  # The same where one query of the product has tied siblings: each entry
  # weighs the ties it stands for, which are never made.
  "tiecondprod|count (filterAllExact and(people(person(name(X)), person()), item(name(Y))) in file 'DOC' where &X < Y&)|"
  # A condition that compares values of two queries of a product: counted
  # from each query's matches sorted by their values, never pair by pair.
  "prodpairs|count (filterAllBest and(open_auction(initial(X)), closed_auction(price(Y))) in file 'DOC' where &X < Y&)|"
  "tiedjoin3|count (filterAllBest site(people(person(age(X))), closed_auctions(closed_auction(price(Y))), open_auctions(open_auction(initial(Z)))) in file 'DOC' where &X < Y&, &Z > 100&)|"
  "tiedchain|count (filterAllBest site(people(person(age(X))), closed_auctions(closed_auction(price(Y))), open_auctions(open_auction(initial(Z)))) in file 'DOC' where &X < Y&, &Y < Z&)|"
  "tiedtwice|count 8 (filterAllExact regions(australia(articolo(X)), europa(item(Z)), asia(item(Z))) in file 'DOC' where &Z = X&)|"
  # The same kind of condition over a product printed: only the pairs whose
  # values are equal are examined.
  "prodpairsprint|filterAllBest and(person(name(X)), item(name(Y))) in file 'DOC' where &X = Y&|"
  # A negated product with variables, and with a condition over one of its
  # queries: its pairs removed in order, the runs of pairs that can take
  # nothing more (or that a refused match refuses) passed over.
  "negprodvar|filterAllBest and(open_auction(initial(X)), closed_auction(price())) in file 'DOC' (N)|"
  "negprodcond|filterAllBest and(person(name(X)), item(name())) in file 'DOC' where &X match [A-J].*& (N)|"
  # The same over four queries whose last one's matches the conditions come
  # to refuse: the removal ends once no entry can be removed any more.
  "negprod4|filterAllExact and(text(), person(), closed_auction(), name(Z)) in file 'DOC' where &Z = Z& (N)|"
  # A count of a product whose one query binds the name a pattern reads in
  # three tied siblings: each tied entry's matches counted by the names they keep.
  "tiedpattern|count (filterAllExact and(site(catgraph(edge(), \$edge(Z), edge(Z)), europa(articolo(Z))), bidder()) in file 'DOC' where &Z match c.*1.*&)|"
  # The same under an expression over a name written twice in that query:
  # each tied entry's matches counted by the runs of what it reads.
  "tiedexprprod|count (filterAllBest and(people(person(X), persona(X)), text()) in file 'DOC' where &X > 20&)|"
  # A negated product whose condition reads a name two of its queries
  # bind: each query's match checked alone for what it covers.
  "negshared|filterAllBest and(item(\$id(Z)), annotation(), person(creditcard(Z))) in file 'DOC' where &Z match .*a.*& (N)|"
  "negsharedexp|filterAllExact and(person(name(Z)), item(name(Z))) in file 'DOC' where &Z + 1 > Z& (N)|"
  # A negated product whose condition reads a name bound in a set of tied
  # alternatives and in a second query: no entry passes with the sets
  # narrowed to the parts that bind it, so the document stays whole.
  "negnarrowed|filterAllBest or(site(categories(\$category(), category(id() BAR id() BAR description(Y) BAR id()), category(name()))), text(\$emph(Y)), text(bold())) in file 'DOC' where &Y match .*& (N)|"
  # A negated rule over one query whose tied matches join three parts, two
  # of them tied by a comparison: walked part by part, a person and a closed
  # auction that the comparison refuses passed over with every open auction
  # (the document less what was removed, about its size, printed).
  "negjoined3|filterAllBest site(people(person(age(X))), closed_auctions(closed_auction(price(Y))), open_auctions(open_auction(initial(Z)))) in file 'DOC' where &X < Y&, &Z > 100& (N)|"
  # A negated `xor` whose result is one query's tied matches, under a
  # condition on a name only the other query binds: the matches are made one
  # at a time and passed over, no entry accepted (the document printed whole).
  "negxorties|filterBestExact xor(address(item(europa(Z))), people(persona(), \$person(), persona())) in file 'DOC' where &Z > 20& (N)|"
  # Tied siblings and tied alternatives listed: every pair of persons below
  # the one people element (1.5 MB of output at 1 MB, 150 MB at 10 MB),
  # printed match by match from one entry per people match.
  "tieprint|filterAllExact people(person(creditcard()), person(profile(age()))) in file 'DOC'|"
  "tieprint2|filterAllBest people(person(creditcard()) BAR person(profile(age()))) in file 'DOC'|"
  # The same where a tied node binds a variable: each part of a match is
  # bound and printed once, its bound subtree shared by every match.
  "tieprintvar|filterAllExact people(person(creditcard()), person(profile(age(X)))) in file 'DOC'|"
  # The same as an operand of a product (an all-mode `or` whose operands
  # tie): each pair printed with the tied entry's matches made in turn.
  "tieprodprint|filterAllExact or(people(person(creditcard()), person(profile(age()))), site()) in file 'DOC'|"
  # A count of an `or` whose tied operands bind the name its condition reads
  # in several of them: counted from one joined entry of the operands' tied
  # runs per choice of costs, no combination of ties made.
  "ortiedname|count (filterAllBest or(site(open_auctions(open_auction(Z), open_auction(Z), open_auction(Z))), site(people(person(Z), person(Z), person(Z)))) in file 'DOC' where &Z match .*&)|"
  # A product whose condition reads a name only a query that binds nothing
  # in the joined entry declares: empty without walking the first query's
  # tied matches (the fourth power of the edges).
  "unboundname|filterAllExact and(catgraph(edge(from(X)) BAR edge() BAR edge(from(X), from(Y)) BAR edge(to(Y))), listitem(Y), catgraph(Z)) in file 'DOC' where &Y match .*&|"
  # A negated query whose sibling binding the compared name once comes
  # last: joined by the first earlier sibling binding the other name.
  "negjoinlast|filterAllExact people(persona(codice(X)), persona(nome(X)), persona(address(zipcode(Y)))) in file 'DOC' where &Y > X& (N)|"
  # A count of a product whose queries share a name the condition does not
  # read: counted leaf by leaf, no pair made.
  "sharedcount|count (filterAllBest and(catgraph(edge(to(Z)), edge(from(Z)), edge(to(Z), from(X))), creditcard(X)) in file 'DOC' where &Z match .*a.*&)|"
)

# Filters whose output itself grows with the square of the document: measured
# up to 10 MB only (at 100 MB they would print tens of gigabytes).
quadratic_output="prodprint prodprint2 prodcondprint tieprint tieprint2 tieprintvar tieprodprint"
# Filters that examine every pair of a product one at a time: their time
# grows with the square of the document (memory does not); up to 10 MB only.
quadratic_pairs=""

# Fixed documents, made once: name | filter (FILE stands for the document) | document
wide_names=$(python3 -c 'print(", ".join(["name()"] * 16000))')
# 12,000 nested groups, "|" and "," in turn: (((name(), name()) | name()), name()) ...
nested_groups=$(python3 -c 'q = "name(), name()"
for i in range(12000): q = ("(%s) BAR name()" if i % 2 == 0 else "(%s), name()") % q
print(q)')
# A 20-level approximate query beside a cheap one under an all-mode or: its
# annotation grows with 2 to the depth, and is made once.
deep_operand=$(python3 -c 'q = "name()"
for i in range(20): q = ["person", "name", "bold", "emph"][i % 4] + "(" + q + ")"
print(q)')
fixed=(
  "chain2k|count (filterAllExact parlist(X) in file 'FILE')|chain_2000.xml"
  "chain16k|count (filterAllExact parlist(X) in file 'FILE')|chain_16000.xml"
  # A condition over every subtree of a chain: each nested subtree's text.
  "chaincond32k|count (filterAllExact parlist(X) in file 'FILE' where &X match d.*&)|chain_d_32000.xml"
  "persons400|filterAllExact person(person(person(name()))) in file 'FILE'|persons_400.xml"
  "persons400best|filterAllBest person(person(person(name()))) in file 'FILE'|persons_400.xml"
  "wide16k|filterAllBest person($wide_names) in file 'FILE'|auction_example.xml"
  "wide16kexact|filterAllExact person($wide_names) in file 'FILE'|auction_example.xml"
  "nested12k|filterAllBest person($nested_groups) in file 'FILE'|auction_example.xml"
  "deepor|filterAllBest or($deep_operand, item()) in file 'FILE'|auction_example.xml"
  # A product compared across its queries, one binding the compared value
  # through tied `BAR` alternatives (each of its matches holds both): its
  # output grows faster than the square of the document (318 MB at 0.25 MB,
  # 3 GB at 0.5 MB), so it is measured on a small auction document.
  "tiedchoicepairs|filterAllBest and(people(person(), (person(name(X)) BAR person(emailaddress(X)))), people(person(name(Y)))) in file 'FILE' where &X = Y&|auction_0.25.xml"
  "tiedpairattrs|filterAllExact and(people(person(Z), person(Z)), 'male') in file 'FILE'|auction_0.25.xml"
  # A negated query whose first joined sibling is every pair of persons,
  # the name read in both compared with a price: each pair's first age is
  # what the comparison reads, and the closed auctions it accepts for that
  # age are found once until something is removed (the document less what
  # was removed printed; the
  # pairs grow with the square of the persons, so a small document).
  "negjoinedtwice|filterAllBest site(people(person(age(X)), person(age(X))), closed_auctions(closed_auction(price(Y)))) in file 'FILE' where &X > Y& (N)|auction_0.25.xml"
  # Values compared of nested bound elements: each level's value is a piece
  # of its parent's text, read in place (the listing prints every level).
  "nestedequal2k|filterAllExact listitem(X) in file 'FILE' where &X = X&|nested_2000.xml"
  # Values of a chain's nested elements compared with another query's:
  # the chain's text is read once, for its outermost element, each inner
  # value a piece of it.
  "nestedpaircount10k|count (filterAllExact and(parlist(X), listitem(Y)) in file 'FILE' where &X = Y&)|nested_10000.xml"
  # A negated query whose tied siblings bind the compared names through `|`
  # alternatives, one of which no person holds: walked part by part.
  "negunheldalt|filterBestExact people(persona((address(city(Y) ? namerica(Y)) BAR description(parlist(Z), text(Y)) BAR parlist()) ? nome()), (person(phone(Z), name()) BAR person(id(Z), emailaddress(), profile(Y), id(Y)) BAR persona(creditcard())), \$persona(Y), person()) in file 'FILE' where &Y = Z& (N)|auction_0.25.xml"
  # The same at 1 MB: a choice whose walk through the later parts examined
  # nothing stands for the matches of its part in the same classes (still
  # faster than linear in the document: measured at 1 MB only).
  "negunheldalt1m|filterBestExact people(persona((address(city(Y) ? namerica(Y)) BAR description(parlist(Z), text(Y)) BAR parlist()) ? nome()), (person(phone(Z), name()) BAR person(id(Z), emailaddress(), profile(Y), id(Y)) BAR persona(creditcard())), \$persona(Y), person()) in file 'FILE' where &Y = Z& (N)|auction_1.xml"
  # A negated product whose compared names both come from one query, the
  # other binding nothing: an entry binding the same trees as the one just
  # examined, which removed nothing, is passed over.
  "negprodunbound|filterAllBest and(site(people(persona(address(zipcode(Y)))), regions(europe(item(quantity(X))))), person(phone())) in file 'FILE' where &X < Y& (N)|auction_0.25.xml"
  # The same with the query binding nothing written first: an entry whose
  # binding trees were examined earlier, removing nothing, is passed over
  # while no removal since reached what that examination read.
  "negprodunboundfirst|filterAllBest and(person(phone()), site(people(persona(address(zipcode(Y)))), regions(europe(item(quantity(X)))))) in file 'FILE' where &X < Y& (N)|auction_0.25.xml"
  # The negated tied alternatives with the second sibling first: the last
  # sibling looked up by the names its matches bind.
  "negunheldaltswap|filterBestExact people((person(phone(Z), name()) BAR person(id(Z), emailaddress(), profile(Y), id(Y)) BAR persona(creditcard())), persona((address(city(Y) ? namerica(Y)) BAR description(parlist(Z), text(Y)) BAR parlist()) ? nome()), \$persona(Y), person()) in file 'FILE' where &Y = Z& (N)|auction_1.xml"
)

timediff='^TimeDiff \{.*\}$'

# measure OUTFILE CMD...: runs CMD RUNS times, stdout to OUTFILE; prints
# "seconds kilobytes cpu-seconds floor-seconds" of the fastest run (its peak
# resident memory and processor time beside it, and the floor for reading
# floor_doc and touching that peak). A run that fails (out of memory or time)
# gives "failed" and the first line of its error output.
measure() {
  local out=$1; shift
  local best_t="" best_m="" best_c="" t m u y st
  for ((r = 0; r < runs; r++)); do
    st=0
    ( ulimit -v $((mem_limit * 1024)); exec /usr/bin/time -f '%e %M %U %S' -o "$work/time.txt" \
        timeout "$time_limit" "$@" >"$out" 2>"$work/stderr.txt" ) || st=$?
    if [ $st != 0 ]; then
      local cmd="$*"
      echo "failed with status $st: ${cmd:0:300}" >&2; head -c 500 "$work/stderr.txt" >&2
      if [ $st = 124 ]; then echo "failed time limit"
      else echo "failed $(head -1 "$work/stderr.txt" | tr -d '|')"; fi
      return
    fi
    read -r t m u y < <(tail -1 "$work/time.txt")
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then
      best_t=$t; best_m=$m; best_c=$(awk -v u="$u" -v y="$y" 'BEGIN{print u + y}')
    fi
  done
  local floor
  floor=$("$floor_bin" "$floor_doc" $((best_m * 1024)) 3 | awk '{print $8}')
  echo "$best_t $best_m $best_c $floor"
}

# chain DOC TAG N INNER: a document of N nested TAG elements over INNER.
chain() {
  [ -s "$1" ] || python3 -c 'import sys
tag, n, inner = sys.argv[2], int(sys.argv[3]), sys.argv[4]
open(sys.argv[1], "w").write("<site>" + ("<%s>" % tag) * n + inner + ("</%s>" % tag) * n + "</site>")' "$@"
}
chain chain_2000.xml parlist 2000 '<listitem><text>t</text></listitem>'
chain chain_16000.xml parlist 16000 '<listitem><text>t</text></listitem>'
chain chain_d_32000.xml parlist 32000 'd'
chain persons_400.xml person 400 '<name>Ann</name>'
# nested DOC N: N nested levels of <parlist><text>wK</text><listitem id="lK">.
nested() {
  [ -s "$1" ] || python3 -c 'import sys
n = int(sys.argv[2])
opened = "".join("<parlist><text>w%d</text><listitem id=\"l%d\">" % (k, k) for k in range(n))
open(sys.argv[1], "w").write("<site>" + opened + "</listitem></parlist>" * n + "</site>")' "$@"
}
nested nested_2000.xml 2000
nested nested_10000.xml 10000
cp "$root/examples/auction.xml" auction_example.xml
[ -s auction_0.25.xml ] || python3 "$root/bench/gen_auction.py" 0.25 auction_0.25.xml
[ -s auction_1.xml ] || python3 "$root/bench/gen_auction.py" 1 auction_1.xml

load=$(cut -d' ' -f1 /proc/loadavg)
runs_note=${RUNS:-3 runs below 100 MB, 1 from 100 MB up}
[ -n "${RUNS:-}" ] && runs_note="$RUNS runs"
declare -A cell   # cell[name,size] = "seconds kilobytes cpu-seconds"
for size in "${sizes[@]}"; do
  doc="auction_${size}.xml"
  if [ ! -s "$doc" ]; then
    echo "generating $doc" >&2
    python3 "$root/bench/gen_auction.py" "$size" "$doc"
  fi
  if [ -n "${RUNS:-}" ]; then runs=$RUNS
  elif awk "BEGIN{exit !($size < 100)}"; then runs=3
  else runs=1
  fi
  mkdir -p "$out_dir/$size"
  floor_doc=$doc
  for f in "${filters[@]}"; do
    IFS='|' read -r name filter xpath <<<"$f"
    filter=${filter//BAR/|}
    if [[ " $quadratic_output " == *" $name "* ]] && awk "BEGIN{exit !($size > 10)}"; then
      echo "size $size: $name skipped (its output grows with the square of the document)" >&2
      continue
    fi
    if [[ " $quadratic_pairs " == *" $name "* ]] && awk "BEGIN{exit !($size > 10)}"; then
      echo "size $size: $name skipped (it examines every pair of a product)" >&2
      continue
    fi
    echo "size $size: $name" >&2
    cell[$name,$size]=$(measure "$out_dir/$size/$name.out" "$bin" "${filter//DOC/$doc}")
    sed -i -E "s/$timediff/TIMEDIFF/" "$out_dir/$size/$name.out"
    if [ -n "$xpath" ]; then
      cell[$name-xmllint,$size]=$(measure "$out_dir/$size/$name.xmllint" xmllint --xpath "$xpath" "$doc")
    fi
  done
done

mkdir -p "$out_dir/fixed"
for f in "${fixed[@]}"; do
  IFS='|' read -r name filter file <<<"$f"
  filter=${filter//BAR/|}
  echo "fixed: $name" >&2
  runs=${RUNS:-3}
  floor_doc=$file
  cell[$name,fixed]=$(measure "$out_dir/fixed/$name.out" "$bin" "${filter//FILE/$file}")
  sed -i -E "s/$timediff/TIMEDIFF/" "$out_dir/fixed/$name.out"
done

fmt() {  # fmt "seconds kilobytes cpu" -> "1.23 s (cpu 1.10 s), 45 MB"
  [ -z "$1" ] && { echo "-"; return; }
  case $1 in failed*) echo "failed: ${1#failed }"; return;; esac
  local s k c f
  read -r s k c f <<<"$1"
  awk -v s="$s" -v k="$k" -v c="$c" 'BEGIN{printf "%.2f s (cpu %.2f s), %.0f MB", s, c, k/1024}'
}

overfloor() {  # overfloor CELL -> wall time over the floor measured with it
  case "$1" in ""|failed*) echo "-"; return;; esac
  local s k c f
  read -r s k c f <<<"$1"
  awk -v s="$s" -v f="$f" 'BEGIN{ if (f > 0) printf "%.1f", s/f; else printf "-" }'
}

perbyte() {  # perbyte CELL FILE -> peak resident bytes per document byte
  case "$1" in ""|failed*) echo "-"; return;; esac
  local s k c
  read -r s k c <<<"$1"
  awk -v k="$k" -v b="$(stat -L -c %s "$2")" 'BEGIN{printf "%.1f", k * 1024 / b}'
}

memratio() {  # memratio CELL CELL -> peak memory of the first over that of the second
  case "$1 $2" in *failed*|" "*|*" ") echo "-"; return;; esac
  local a b
  a=$(cut -d' ' -f2 <<<"$1"); b=$(cut -d' ' -f2 <<<"$2")
  awk -v a="$a" -v b="$b" 'BEGIN{ if (b > 0) printf "%.1f", a/b; else printf "-" }'
}

ratio() {  # ratio CELL CELL -> wall time of the first over that of the second
  case "$1 $2" in *failed*|" "*|*" ") echo "-"; return;; esac
  awk -v a="${1%% *}" -v b="${2%% *}" 'BEGIN{ if (b > 0) printf "%.1f", a/b; else printf "-" }'
}

cores=$(nproc)
if [ ${#sizes[@]} -gt 0 ]; then
echo
echo "Wall time (processor time: user + system) and peak resident memory, fastest of $runs_note; $cores cores, load average before the runs: $load. × floor: the time over reading the document plus first-touching the run's peak on huge pages."
echo
header="| filter |"; rule="|---|"
for size in "${sizes[@]}"; do header+=" $size MB | bytes/byte | × floor |"; rule+="---|---|---|"; done
for size in "${sizes[@]}"; do header+=" $size MB / exact (time, memory) |"; rule+="---|"; done
has10=0; has100=0
for s in "${sizes[@]}"; do [ "$s" = 10 ] && has10=1; [ "$s" = 100 ] && has100=1; done
if [ $has10 = 1 ] && [ $has100 = 1 ]; then header+=" 100 MB / 10 MB |"; rule+="---|"; fi
echo "$header"; echo "$rule"
for f in "${filters[@]}"; do
  IFS='|' read -r name filter xpath <<<"$f"
  filter=${filter//BAR/\\|}
  rows=("$name|\`${filter//DOC/doc.xml}\`")
  [ -n "$xpath" ] && rows+=("$name-xmllint|xmllint --xpath \`$xpath\`")
  for row in "${rows[@]}"; do
    key=${row%%|*}; label=${row#*|}
    line="| $label |"
    for size in "${sizes[@]}"; do
      line+=" $(fmt "${cell[$key,$size]:-}") | $(perbyte "${cell[$key,$size]:-}" "auction_${size}.xml") | $(overfloor "${cell[$key,$size]:-}") |"
    done
    for size in "${sizes[@]}"; do
      line+=" $(ratio "${cell[$key,$size]:-}" "${cell[exact,$size]:-}"), $(memratio "${cell[$key,$size]:-}" "${cell[exact,$size]:-}") |"
    done
    if [ $has10 = 1 ] && [ $has100 = 1 ]; then
      line+=" $(ratio "${cell[$key,100]:-}" "${cell[$key,10]:-}") |"
    fi
    echo "$line"
  done
done

fi

echo
echo "Fixed documents (chains of nested elements; the 2 KB example document), fastest of ${RUNS:-3} runs:"
echo
echo "| filter | document | time, memory | bytes/byte | × floor |"
echo "|---|---|---|---|---|"
for f in "${fixed[@]}"; do
  IFS='|' read -r name filter file <<<"$f"
  shown=${filter//FILE/$file}
  shown=${shown//BAR/\\|}
  if [ ${#shown} -gt 120 ]; then
    case $name in
      nested*) shown="${shown:0:40} … (12,000 nested groups, \\| and , in turn) in file '$file'";;
      deepor) shown="${shown:0:60} … (20 levels), item()) in file '$file'";;
      wide*) shown="${shown:0:60} … (16,000 name() children) in file '$file'";;
      *) shown="${shown:0:100} … in file '$file'";;
    esac
  fi
  echo "| \`$shown\` | $file ($(stat -L -c %s "$file") bytes) | $(fmt "${cell[$name,fixed]:-}") | $(perbyte "${cell[$name,fixed]:-}" "$file") | $(overfloor "${cell[$name,fixed]:-}") |"
done
