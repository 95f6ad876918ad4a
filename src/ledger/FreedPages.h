#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace horavel {

// Called on a worker thread after a large read or write (a whole ledger, another computer's records). That thread
// has a malloc arena of its own, where the files' bytes and the parser's and encoder's buffers were freed between
// long-lived records and texts: without this the freed pages stay resident for the life of the process.
inline void returnFreedPages()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace horavel
