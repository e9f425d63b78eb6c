// The host program as it runs without a pool, for the bench to set beside
// the pooled one: the binding's choice of threads is switched off before
// main runs.
#include "entry_pool.h"

static const bool serial = (switch_pool_off(), true);
