#pragma once

// Spreads independent pieces of one operation over the machine's cores without changing what
// the operation reports: the per-thread state the library keeps (the descriptor root, the
// file-system recorders, the descriptor problems) is carried over to the helping threads and
// back.

#include <cstddef>
#include <functional>

namespace qel {

// Runs `item(i)` once for every i below `count`, on the calling thread and, when there is
// enough work for it, on helping threads (one per further core, at most three). Every thread
// works under the caller's descriptor root. What the items ask of the file system reaches the
// caller's recorders as if the items had run one after another on the calling thread, in index
// order; the descriptor problems met on helping threads are pushed on the calling thread.
// Items must be safe to run side by side and must keep their results apart (say, in slot i of
// a vector sized beforehand). When items throw, the exception of the lowest such index is
// rethrown after every thread has stopped; items not started by then are skipped.
void for_each_in_parallel_frame(std::size_t count, const std::function<void(std::size_t)>& item);

} // namespace qel
