#pragma once
// What the program and the module in the page's process (page_collector.cc) say to each other.

namespace shell {

// The module's file, as the build names it.
inline constexpr const char* kPageExtensionFile = "libwendrake-page.so";

// The program's word that the page has left a tree: the module collects the page's garbage and
// gives the freed memory back to the system, then answers with the same name, its resident memory
// before and after, in bytes, and whether the engine's caches were emptied too ("(ttb)").
inline constexpr const char* kCollectMessage = "wendrake:collect";

}  // namespace shell
