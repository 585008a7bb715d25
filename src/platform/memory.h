#pragma once

namespace ondrel::platform {

// Fewer allocator arenas: the player runs a handful of worker threads, and one arena per
// thread keeps memory that a finished worker freed out of reach of the others. Call once,
// first thing in main(). Does nothing where the C library has no such setting.
void tuneAllocator();

// Hands memory freed after large one-off work (opening a library, a scan) back to the system,
// so the resident size reflects what the player holds. Cheap; UI thread.
void releaseFreedMemory();

} // namespace ondrel::platform
