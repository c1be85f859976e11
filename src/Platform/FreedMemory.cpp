/*
 * Asks the C library's allocator to release memory, keeping no padding.
 */
#include "Platform/FreedMemory.h"

#include <malloc.h>

void returnFreedMemory() { malloc_trim(0); }
