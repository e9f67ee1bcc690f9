/*
 * Holds one identity for the whole process, built empty on first use; the setter overwrites it in
 * place, so references handed out earlier show the new values. No lock guards it: set it before
 * other threads read it.
 */
#include "settings/app_identity.h"

#include "quillmere_version.h"

namespace quillmere {

namespace {
TAppIdentity& identity() {
    static TAppIdentity value;
    return value;
}
} // namespace

const TAppIdentity& AppIdentity() {
    return identity();
}

void SetAppIdentity(const std::string& ShortName, const std::string& Title,
                    const std::string& Version, const std::string& ConfigCaption) {
    TAppIdentity& id = identity();
    id.ShortName = ShortName;
    id.Title = Title;
    id.Version = Version;
    id.ConfigCaption = ConfigCaption;
    id.RegistryRoot = RegistryHive::CurrentUser;
    // "Quillmere" gives "BS2_Quillmere".
    id.SettingsFolder = "BS2_" + ShortName;
}

void SetQuillmereIdentity() {
    SetAppIdentity("Quillmere", "Quillmere - Biostar2", "V." QUILLMERE_VERSION,
                   ">> Quillmere Configuration >>");
}

} // namespace quillmere
