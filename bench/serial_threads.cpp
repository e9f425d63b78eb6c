// The host program as it runs without a pool, for the bench to set beside
// the pooled one: the binding's choice of threads is switched off before
// main runs.
#include "entry_pool.h"

static const bool serial = (pool_switched_off = true);
