#pragma once

// The process's own memory figures from /proc/self/status, for the memory benchmarks.

#include <cstdlib>
#include <fstream>
#include <string>

namespace quillmere {

// A "kB" field of /proc/self/status ("VmRSS", "VmHWM"); -1 when there is none.
inline long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

} // namespace quillmere
