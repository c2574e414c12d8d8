// The diagnostic dump of one embedding entry.
#include "query/EntryDump.h"

#include <string>

#include "common/Fatal.h"
#include "common/Output.h"
#include "query/Embedding.h"
#include "xml/Show.h"

namespace axf::query {

// Gathers the whole dump in one string and hands it to the sink in a single write, so an entry
// without a tree throws before any output.
void dumpEntry(const EmbeddingEntry& entry, Sink& sink) {
    if (!entry.tree) throw InternalError("dumpEntry: entry without a tree");
    std::string text = "Embedding cost: ";
    xml::showAt(0, entry.cost, text);
    text += "\nEmbedding position: ";
    xml::showAt(0, std::int64_t(entry.position), text);
    text += "\nEmbedding tree:\n";
    // Prints what restoreAttributes returns, not the tree as the entry holds it.
    xml::showAt(0, restoreAttributes(entry.tree), text);
    text += '\n';
    sink.write(text);
}

// Forwards to the two-argument form with a sink that lives only for this call.
void dumpEntry(const EmbeddingEntry& entry) {
    StdoutSink sink;
    dumpEntry(entry, sink);
}

}  // namespace axf::query
