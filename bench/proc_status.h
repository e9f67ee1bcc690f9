#pragma once

// Memory figures of a process from /proc/PID/status, for the memory benchmarks.

#include <cstdlib>
#include <fstream>
#include <string>

namespace quillmere {

// A "kB" field ("VmRSS", "VmHWM") of a process's status file (/proc/PID/status); -1 when there
// is none.
inline long statusKbOf(const std::string& status_file, const char* field) {
    std::ifstream status(status_file);
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

// The same of this process.
inline long statusKb(const char* field) {
    return statusKbOf("/proc/self/status", field);
}

} // namespace quillmere
