// A library with one thread-local variable, opened by the lazy-loading tests: the C library
// allocates its block on the first use in each thread, as it does for the libraries the engine
// opens on first use.
__thread long tarvoTestThreadSlot;

long* tarvoTestThreadSlotAddress(void) { return &tarvoTestThreadSlot; }
