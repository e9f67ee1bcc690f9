#include "core/settings/app_identity.h"

#include "quillmere_version.h"

namespace quillmere {

namespace {
ApplicationIdentity& identity() {
    static ApplicationIdentity value;
    return value;
}
} // namespace

const ApplicationIdentity& appIdentity() {
    return identity();
}

void setAppIdentity(const std::string& ShortName, const std::string& Title,
                    const std::string& Version, const std::string& ConfigCaption) {
    ApplicationIdentity& id = identity();
    id.ShortName = ShortName;
    id.Title = Title;
    id.Version = Version;
    id.ConfigCaption = ConfigCaption;
    id.RegistryRoot = RegistryHive::CurrentUser;
    id.SettingsFolder = "BS2_" + ShortName;
}

void setQuillmereIdentity() {
    setAppIdentity("Quillmere", "Quillmere - Biostar2", "V." QUILLMERE_VERSION,
                   ">> Quillmere Configuration >>");
}

} // namespace quillmere
