#pragma once

// Gives the heap's free pages back to the system. The C library keeps in its arenas what a large piece of work
// freed in small blocks: a first index build of 38,000 pages left some 50 MB held that nothing used.
// Thread: any; it locks each arena in turn for a moment, so it belongs off the main thread. Failure: none.
void returnFreedMemory();
