#include "index/Mapping.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "common/PageMemory.h"
#include "xml/Arena.h"

namespace axf::index {

namespace {

constexpr std::size_t kMinChunkUnits = 512;  // 4 KiB
constexpr std::size_t kShareUpTo = 64;       // texts up to this length are filed once
static_assert(kShareUpTo < 0x80, "a short text's length takes one byte of its head");
constexpr std::size_t kMinSharedCells = 1024;
// The table of short texts starts with a cell for every this many bytes of
// the document (auction documents have one distinct short text in 90 to 160
// bytes), so that a large document fills it without making it again at each
// doubling: each new table is touched whole, on fresh pages.
constexpr std::size_t kTextBytesPerSharedCell = 128;
// The table of short texts filed before is kept while it holds at most this
// many cells (4 MiB, most of it in the cache). Past that every lookup of a
// text seen once misses the cache, and the texts seen once are most of the
// lookups: a larger document files its short texts through the table of
// texts found lately alone, larger then, so that a text it no longer names
// is copied again (about a tenth more pool in auction documents, less than
// the table would take).
constexpr std::size_t kMaxSharedCells = std::size_t(1) << 19;
// The pool's first large chunk reserves this share of the document's text
// (its texts, short ones filed once, take about a seventh in auction
// documents; further chunks are as large).
constexpr std::size_t kPoolShare = 4;

std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
std::uint64_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A hash of a short text (at most kShareUpTo bytes), read 8 bytes at a time
// and never past its ends: the high half places the text in the table of
// texts filed before, the low bits in the table of texts found again lately.
std::uint64_t shortTextHash(std::string_view t) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    const char* p = t.data();
    const std::size_t n = t.size();
    std::uint64_t h = (n + 1) * kMul;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) h = (h ^ load8(p + i)) * kMul, h ^= h >> 29;
        h ^= load8(p + n - 8);
    } else if (n >= 4) {
        h ^= load4(p) | (load4(p + n - 4) << 32);
    } else if (n > 0) {
        h ^= std::uint64_t(static_cast<unsigned char>(p[0])) | std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
             std::uint64_t(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
    h *= kMul;
    return h ^ (h >> 32);
}

// a[0, n) == b[0, n), for short texts, 8 bytes at a time.
bool sameShortBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (load8(a + i) != load8(b + i)) return false;
        return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

struct Mapping::Store : Words {
    std::vector<std::string_view> names;
    Aside aside;
    // The pool: chunks of address space, each touched only where texts are
    // written. A text's unit u lies in slot u / kChunkUnits; slotStart[k] is
    // where the units of slot k start (a chunk spans whole slots, and the
    // next chunk starts at the next free slot). Chunks never move, so texts
    // read from them stay in place.
    std::vector<PageBlock> chunks;
    std::vector<char*> slotStart;
    std::size_t first = 0;         // the unit the last chunk starts at
    std::size_t room = 0;          // units in the last chunk
    std::size_t used = 0;          // of them taken
    std::size_t poolEstimate = 0;  // units the first large chunk reserves
    // The short texts filed so far: the high half of the text's hash over
    // its label + 1; 0 for a free cell (fresh pages read as zeros, so a new
    // table is never cleared).
    PageBlock shared;
    std::size_t sharedCells = 0;
    std::size_t sharedCount = 0;
    std::size_t firstSharedCells = kMinSharedCells;  // a power of two
    // The cells of texts found again lately, by the low bits of their hash
    // (by buckets of cells without the large table, see addShortByBuckets):
    // a few thousand texts make up most of a document's short texts, and
    // this small table stays in the cache where the large one does not.
    // While the large table is kept, texts seen once (identifiers, mostly)
    // never take a cell of it; without it, every text filed takes its cell.
    // Without the large table its size follows the document's (a cell for
    // every kTextBytesPerRecentCell bytes): a small one copies more texts
    // again, a large one takes pages of its own that the copies it saves
    // would not fill, below a few hundred megabytes. At 1 GB a table of
    // 16 MiB keeps about 20 MB more copies out of the pool than one of 8
    // (auction documents). A document of no announced size that outgrows
    // the large table takes kGrownRecentCells.
    static constexpr std::size_t kRecentCells = 4096;
    static constexpr std::size_t kMinRecentCellsAlone = std::size_t(1) << 18;  // 2 MiB
    static constexpr std::size_t kMaxRecentCellsAlone = std::size_t(1) << 22;  // 32 MiB
    static constexpr std::size_t kGrownRecentCells = std::size_t(1) << 20;     // 8 MiB
    static constexpr std::size_t kTextBytesPerRecentCell = 512;
    PageBlock recent;  // zeros until written, on pages of its own when large
    std::size_t recentMask = kRecentCells - 1;
    std::uint64_t* recentCells() const { return reinterpret_cast<std::uint64_t*>(recent.data()); }
    // Without the large table, the table of texts found lately is too large
    // for the nearest caches: the texts that come back most often (a few
    // thousand make up half of a document's short texts) are found first in
    // a small table of their own, one cell a hash, and take their label as
    // the next text comes (their cell of it fetched meanwhile), never
    // waiting for a cell of the large one. Every text filed
    // through the buckets takes its cell here (the table is made when the
    // buckets are taken).
    static constexpr std::size_t kFrequentCells = std::size_t(1) << 13;  // 64 KiB
    std::vector<std::uint64_t> frequent;
    std::uint64_t* frequentCell(std::size_t hash) { return &frequent[(hash >> 7) & (kFrequentCells - 1)]; }
    // Short texts are filed once (the large table finds them); false once
    // the document is too large for that table to stay small.
    bool fileOnce = true;

    // Texts pushed in place and not filed yet, the oldest first: each
    // gets its label when it leaves the queue. While it waits, its cell of
    // the table, and then the text that cell names, are fetched from
    // memory, so that filing it rarely waits for either.
    struct Pending {
        std::size_t label = 0;
        std::string_view text;
        std::size_t hash = 0;  // of a short text
        bool fetch = false;    // its cell and text are fetched while it waits
    };
    static constexpr std::size_t kPending = 8;
    std::array<Pending, kPending> pending;
    std::size_t pendingFirst = 0;
    std::size_t pendingCount = 0;

    std::uint64_t* cells() const { return reinterpret_cast<std::uint64_t*>(shared.data()); }

    const char* at(std::uint32_t unit) const { return slotStart[unit / kChunkUnits] + (unit % kChunkUnits) * kUnit; }

    std::string_view text(std::uint32_t unit) const { return textAt(at(unit)); }

    Reader reader() const { return Reader(labels.data(), names.data(), slotStart.data(), &aside); }

    // Copies a text into the pool; gives its unit.
    std::uint32_t add(std::string_view t) {
        unsigned char head[10];
        std::size_t headLength = 0;
        for (std::size_t n = t.size();; n >>= 7) {
            head[headLength++] = static_cast<unsigned char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
            if (n < 0x80) break;
        }
        const std::size_t units = (headLength + t.size() + kUnit - 1) / kUnit;
        if (chunks.empty() || units > room - used) newChunk(units);
        const std::size_t unit = first + used;
        if (unit + units > kElement) throw Fatal("Attention: the document's texts take more than 16 GiB");
        char* p = chunks.back().data() + used * kUnit;
        std::memcpy(p, head, headLength);
        if (!t.empty()) std::memcpy(p + headLength, t.data(), t.size());
        used += units;
        return static_cast<std::uint32_t>(unit);
    }

    // A chunk with room for at least `units`, and for as much as the chunk
    // before (twice as much while small), or for the pool's estimate.
    void newChunk(std::size_t units) {
        std::size_t size = chunks.empty() ? kMinChunkUnits : std::max(room, std::min(2 * room, kChunkUnits));
        if (chunks.size() == 1) size = std::max(size, poolEstimate);
        size = std::max(size, units);
        PageBlock block(size * kUnit);
        trimLastChunk();
        first = slotStart.size() * kChunkUnits;
        for (std::size_t k = 0; k * kChunkUnits < size; ++k) slotStart.push_back(block.data() + k * kChunkUnits * kUnit);
        chunks.push_back(std::move(block));
        room = size;
        used = 0;
    }

    // The last chunk's room past what it holds goes back.
    void trimLastChunk() {
        if (chunks.empty()) return;
        // A heap chunk might move when shrunk: it is small, and kept whole.
        if (chunks.back().size() >= kSmallBlockBytes) chunks.back().resize(std::max<std::size_t>(used, 1) * kUnit);
        slotStart.resize(first / kChunkUnits + std::max<std::size_t>((used + kChunkUnits - 1) / kChunkUnits, 1));
        room = used;
    }

    std::uint32_t addShared(std::string_view t) {
        if (t.size() > kShareUpTo) return add(t);
        return addShort(t, shortTextHash(t));
    }

    // The short text at `unit` is t (its length fits in one byte of the head).
    bool holds(std::uint32_t unit, std::string_view t) const {
        const char* s = at(unit);
        return static_cast<unsigned char>(s[0]) == t.size() && sameShortBytes(s + 1, t.data(), t.size());
    }

    // The cell that files a short text of that hash, once the table of
    // texts found lately has been looked at: in the large table while it is
    // kept, in the small one without it.
    const std::uint64_t* cellFor(std::size_t hash) const {
        return fileOnce ? &cells()[(hash >> 32) & (sharedCells - 1)] : recentBucket(hash);
    }

    // A short text is looked for among the frequent texts when the next
    // text comes (or at the next flush): its cell of that table, mostly out
    // of the nearest cache, is fetched meanwhile, where looking it up at
    // once waits for it. Found there, it takes its label; otherwise it
    // joins the queue below, in the order the texts came.
    struct Held {
        std::size_t label = 0;
        std::string_view text;
        std::size_t hash = 0;
    };
    Held held;
    bool holding = false;

    void queue(std::string_view t) {
        const bool isShort = t.size() <= kShareUpTo;
        const std::size_t hash = isShort ? shortTextHash(t) : 0;
        labels.push_back(0);
        if (isShort && !frequent.empty()) {
            __builtin_prefetch(frequentCell(hash));
            if (holding) release();
            held = Held{labels.size() - 1, t, hash};
            holding = true;
            return;
        }
        if (holding) release();
        enqueue(labels.size() - 1, t, hash);
    }

    // The text held back is found among the frequent texts, or queued.
    void release() {
        holding = false;
        const std::uint64_t cell = *frequentCell(held.hash);
        if (cell != 0 && (cell & 0xFFFFFFFF00000000ULL) == (held.hash & 0xFFFFFFFF00000000ULL) &&
            holds(static_cast<std::uint32_t>(cell) - 1, held.text)) {
            labels[held.label] = static_cast<std::uint32_t>(cell) - 1;
            return;
        }
        enqueue(held.label, held.text, held.hash);
    }

    void enqueue(std::size_t label, std::string_view t, std::size_t hash) {
        if (pendingCount == kPending) fileOldest();
        const bool isShort = t.size() <= kShareUpTo;
        // A text the small table names (found again lately) is mostly in
        // the cache already while the large table is kept: only the others
        // fetch their cell of the large table, and then the text it names,
        // so that the fetches in flight go to the texts that need them.
        // Without the large table, every short text fetches its cell of the
        // small one (half a megabyte, often out of the nearest caches).
        bool fetch = isShort && recent.data() && (!fileOnce || sharedCells != 0);
        if (fetch && fileOnce) {
            const std::uint64_t seen = recentCells()[hash & recentMask];
            fetch = seen == 0 || (seen & 0xFFFFFFFF00000000ULL) != (hash & 0xFFFFFFFF00000000ULL);
        }
        pending[(pendingFirst + pendingCount++) % kPending] = Pending{label, t, hash, fetch};
        if (fetch) __builtin_prefetch(cellFor(hash));
        // Half way through the queue: the text the cell names.
        if (pendingCount > kPending / 2) {
            const Pending& half = pending[(pendingFirst + pendingCount - 1 - kPending / 2) % kPending];
            if (half.fetch && (!fileOnce || sharedCells != 0)) {
                const std::uint64_t* cell = cellFor(half.hash);
                const std::uint64_t tag = half.hash & 0xFFFFFFFF00000000ULL;
                for (std::size_t k = 0; k < (fileOnce ? 1 : kRecentWays); ++k)
                    if (cell[k] != 0 && (cell[k] & 0xFFFFFFFF00000000ULL) == tag) {
                        __builtin_prefetch(at(static_cast<std::uint32_t>(cell[k]) - 1));
                        break;
                    }
            }
        }
    }

    void fileOldest() {
        const Pending p = pending[pendingFirst];
        pendingFirst = (pendingFirst + 1) % kPending;
        --pendingCount;
        labels[p.label] = p.text.size() > kShareUpTo ? add(p.text) : addShort(p.text, p.hash);
    }

    void flush() {
        if (holding) release();
        while (pendingCount != 0) fileOldest();
    }

    // Without the large table the table of texts found lately is read by
    // buckets of kRecentWays cells (one cache line of a table that starts
    // on a page of its own), the text found or filed last first: a text that comes back often stays while
    // the texts seen once (most of them) pass through, where one cell a
    // hash would let any of those put it out and have it copied again.
    static constexpr std::size_t kRecentWays = 8;
    std::uint64_t* recentBucket(std::size_t hash) const { return &recentCells()[hash & recentMask & ~(kRecentWays - 1)]; }

    std::uint32_t addShortByBuckets(std::string_view t, std::size_t hash) {
        const std::uint64_t tag = static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL;
        std::uint64_t* bucket = recentBucket(hash);
        std::size_t k = 0;
        std::uint64_t cell = 0;
        for (; k < kRecentWays; ++k) {
            cell = bucket[k];
            if (cell != 0 && (cell & 0xFFFFFFFF00000000ULL) == tag && holds(static_cast<std::uint32_t>(cell) - 1, t)) break;
        }
        if (k == kRecentWays) {
            cell = tag | (std::uint64_t(add(t)) + 1);
            k = kRecentWays - 1;
        }
        for (; k > 0; --k) bucket[k] = bucket[k - 1];
        bucket[0] = cell;
        if (!frequent.empty()) *frequentCell(hash) = cell;
        return static_cast<std::uint32_t>(cell) - 1;
    }

    std::uint32_t addShort(std::string_view t, std::size_t hash) {
        const std::uint64_t tag = static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL;
        if (!recent.data()) recent.resize((recentMask + 1) * sizeof(std::uint64_t));
        if (!fileOnce) return addShortByBuckets(t, hash);
        std::uint64_t& seen = recentCells()[hash & recentMask];
        if ((seen & 0xFFFFFFFF00000000ULL) == tag && seen != 0) {
            const std::uint32_t unit = static_cast<std::uint32_t>(seen) - 1;
            if (holds(unit, t)) return unit;
        }
        // At most three cells in four taken: a cell is 8 bytes, so a probe
        // mostly stays in one cache line.
        if (fileOnce && 4 * (sharedCount + 1) > 3 * sharedCells) {
            const std::size_t size = sharedCells == 0 ? firstSharedCells : 2 * sharedCells;
            if (size <= kMaxSharedCells)
                rebuild(size);
            else
                stopFilingOnce(kGrownRecentCells);
        }
        // Looked up again: stopping above replaced the table `seen` is in.
        if (!fileOnce) return addShortByBuckets(t, hash);
        std::uint64_t* table = cells();
        const std::size_t mask = sharedCells - 1;
        for (std::size_t i = (tag >> 32) & mask;; i = (i + 1) & mask) {
            const std::uint64_t cell = table[i];
            if (cell == 0) {
                const std::uint32_t unit = add(t);
                table[i] = tag | (std::uint64_t(unit) + 1);
                ++sharedCount;
                return unit;
            }
            if ((cell & 0xFFFFFFFF00000000ULL) == tag) {
                const std::uint32_t unit = static_cast<std::uint32_t>(cell) - 1;
                if (holds(unit, t)) {
                    seen = cell;
                    return unit;
                }
            }
        }
    }

    // The large table goes, and the table of texts found lately grows to
    // `cells` (a power of two) to file every short text on its own.
    void stopFilingOnce(std::size_t cells) {
        fileOnce = false;
        shared.reset();
        sharedCells = 0;
        sharedCount = 0;
        recentMask = cells - 1;
        recent = PageBlock(cells * sizeof(std::uint64_t));
        frequent.assign(kFrequentCells, 0);
    }

    void rebuild(std::size_t size) {
        PageBlock block(size * sizeof(std::uint64_t));
        std::uint64_t* table = reinterpret_cast<std::uint64_t*>(block.data());
        const std::size_t mask = size - 1;
        const std::uint64_t* old = cells();
        for (std::size_t k = 0; k < sharedCells; ++k) {
            const std::uint64_t cell = old[k];
            if (cell == 0) continue;
            std::size_t i = (cell >> 32) & mask;
            while (table[i] != 0) i = (i + 1) & mask;
            table[i] = cell;
        }
        shared = std::move(block);
        sharedCells = size;
    }
};

Mapping::Mapping() : store_(std::make_shared<Store>()) {
    pushText({});
    store_->emptyText = store_->labels[0];
}

Mapping::Mapping(std::size_t count, std::string_view label) : store_(std::make_shared<Store>()) {
    store().labels.reserve(count);
    for (std::size_t i = 0; i < count; ++i) pushText(label);
    finishBuilding();
}

Mapping::Mapping(std::initializer_list<std::string_view> labels) : store_(std::make_shared<Store>()) {
    store().labels.reserve(labels.size());
    for (std::string_view l : labels) pushText(l);
    finishBuilding();
}

Mapping::Store& Mapping::store() const { return static_cast<Store&>(*store_); }

std::string_view Mapping::operator[](std::size_t position) const { return store().reader()[position]; }

std::int64_t Mapping::last(std::size_t position) const { return store().reader().last(position); }

std::uint32_t Mapping::nameAt(std::size_t position) const { return store().reader().nameAt(position); }

Mapping::Reader Mapping::reader() const { return store().reader(); }

namespace {

// The value kept aside for the position, in pairs sorted by position.
std::uint64_t asideAt(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& values, std::size_t position,
                      const char* what) {
    const auto it = std::lower_bound(values.begin(), values.end(), std::uint64_t(position),
                                     [](const auto& e, std::uint64_t p) { return e.first < p; });
    if (it == values.end() || it->first != position) throw InternalError(what);
    return it->second;
}

}  // namespace

std::int64_t Mapping::Aside::wideCount(std::size_t position) const {
    return std::int64_t(asideAt(counts, position, "Mapping::last: an element's count is missing"));
}

std::uint32_t Mapping::Aside::wideName(std::size_t position) const {
    return std::uint32_t(asideAt(names, position, "Mapping::nameAt: an element's name is missing"));
}

std::uint32_t Mapping::nameNumber(std::string_view name) {
    char* kept = nullptr;
    if (!name.empty()) {
        kept = static_cast<char*>(xml::Arena::allocate(name.size(), 1));
        std::memcpy(kept, name.data(), name.size());
    }
    return keptNameNumber({kept, name.size()});
}

std::uint32_t Mapping::keptNameNumber(std::string_view name) {
    Store& s = store();
    if (s.names.size() >= kElement) throw Fatal("Attention: the document has too many distinct names");
    s.names.push_back(name);
    return static_cast<std::uint32_t>(s.names.size() - 1);
}

std::string_view Mapping::nameOf(std::uint32_t number) const {
    const Store& s = store();
    if (number >= s.names.size()) throw InternalError("Mapping::nameOf: no such name number");
    return s.names[number];
}

void Mapping::pushNameAside(std::uint32_t number) {
    Store& s = store();
    if (number >= kNameField) {
        s.aside.names.emplace_back(s.labels.size(), number);
        number = kNameField;
    }
    s.labels.push_back(kElement | number);
}

void Mapping::setAfterAside(std::size_t position, std::int64_t after) {
    Store& s = store();
    std::uint32_t count = static_cast<std::uint32_t>(after);
    if (after < 0 || after >= std::int64_t(kCountField)) {
        s.aside.counts.emplace_back(position, std::uint64_t(after));
        count = kCountField;
    }
    std::uint32_t& word = s.labels[position];
    word = (word & ~(kCountField << kNameBits)) | (count << kNameBits);
}

void Mapping::pushText(std::string_view text) {
    // Texts are filed in the order they come.
    store().flush();
    store().labels.push_back(store().addShared(text));
}

void Mapping::pushTextInPlace(std::string_view text) { store().queue(text); }

void Mapping::flushTexts() { store().flush(); }

void Mapping::reserve(std::size_t labels, std::size_t textBytes) {
    Store& s = store();
    s.labels.reserve(labels);
    s.poolEstimate = std::max(s.poolEstimate, textBytes / kPoolShare / kUnit);
    while (s.firstSharedCells < textBytes / kTextBytesPerSharedCell) s.firstSharedCells *= 2;
    if (s.fileOnce && s.firstSharedCells > kMaxSharedCells) {
        std::size_t cells = Store::kMinRecentCellsAlone;
        while (cells < Store::kMaxRecentCellsAlone && cells < textBytes / Store::kTextBytesPerRecentCell) cells *= 2;
        s.stopFilingOnce(cells);
        return;
    }
    // The table made for the texts filed so far (the empty text) takes that
    // size at once: only its cells in use are touched.
    if (s.sharedCells != 0 && s.sharedCells < s.firstSharedCells) s.rebuild(s.firstSharedCells);
}

std::size_t Mapping::capacity() const { return store().labels.capacity(); }

void Mapping::finishBuilding() {
    Store& s = store();
    s.flush();
    s.shared.reset();
    s.recent.reset();
    std::vector<std::uint64_t>().swap(s.frequent);
    s.sharedCells = 0;
    s.sharedCount = 0;
    // The address space reserved and not used goes back.
    s.labels.shrinkToFit();
    s.trimLastChunk();
    // Counts are set as elements close: inner ones first.
    std::sort(s.aside.counts.begin(), s.aside.counts.end());
    // No name is added any more: the lists grown by doubling are cut to size.
    s.names.shrink_to_fit();
    s.aside.names.shrink_to_fit();
    s.aside.counts.shrink_to_fit();
}

}  // namespace axf::index
