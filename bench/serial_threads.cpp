// The host program as it runs without a pool, for the bench to set beside
// the pooled one: linked ahead of the host binding's library, this choice of
// threads replaces the binding's own.
#include "entry_pool.h"

unsigned pool_threads_for(int, size_t, bool)
{
    return 0;
}
