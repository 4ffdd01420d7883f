#pragma once

namespace tavlin {

// Makes the process's QCoreApplication, once, for tests of Qt-based backends (they need its event
// dispatching on their own threads). Call it on the main thread.
void ensureQtCoreApplication();

}  // namespace tavlin
