#include "core/base/secrets.h"

#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace quillmere {

void disableCoreDumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // Not dumpable: no core even where core_pattern pipes the dump to a program, and no ptrace
    // attach or /proc/PID/mem read by the user's other processes.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void wipeText(std::string& text) {
    // The whole buffer, past the size too: the text may have been longer before.
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

} // namespace quillmere
