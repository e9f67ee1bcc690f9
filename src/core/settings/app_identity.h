#pragma once

#include <string>

namespace quillmere {

// The hive the settings live in. The current user's is the only one the program uses.
enum class RegistryHive { CurrentUser };

// The global texts set once at start-up, from which every other name of the program is derived.
struct ApplicationIdentity {
    std::string ShortName;
    std::string Title;
    std::string Version;
    std::string ConfigCaption;
    std::string SettingsFolder;
    RegistryHive RegistryRoot = RegistryHive::CurrentUser;
};

// Read-only view of the identity; empty until setAppIdentity runs.
const ApplicationIdentity& appIdentity();

// Stores the four texts and derives the rest: the current user's hive, then the settings folder
// "BS2_" + short name.
void setAppIdentity(const std::string& ShortName, const std::string& Title,
                    const std::string& Version, const std::string& ConfigCaption);

// The identity this program sets, in one place for the desktop app, the CLI and the tests.
void setQuillmereIdentity();

} // namespace quillmere
