#pragma once

// Keeping secrets (the BioStar 2 password, session ids) out of what outlives their use.

#include <string>

namespace quillmere {

// Turns core dumps off for this process, as password managers do: its memory (a password, a
// session id) never lands in a core file, and another program of the same user cannot read it
// through ptrace or /proc. Done once, first thing, by each program's main().
void disableCoreDumps();

// Overwrites the text's bytes (in a way the compiler keeps) and empties it.
void wipeText(std::string& text);

} // namespace quillmere
