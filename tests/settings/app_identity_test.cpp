#include "core/settings/app_identity.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(AppIdentity, ProgramIdentityDerivesTheSettingsFolderAndHive) {
    SetQuillmereIdentity();
    const ApplicationIdentity& id = AppIdentity();
    EXPECT_EQ(id.ShortName, "Quillmere");
    EXPECT_EQ(id.Title, "Quillmere - Biostar2");
    EXPECT_EQ(id.Version, "V.2.2.0");
    EXPECT_EQ(id.ConfigCaption, ">> Quillmere Configuration >>");
    EXPECT_EQ(id.SettingsFolder, "BS2_Quillmere");
    EXPECT_EQ(id.RegistryRoot, RegistryHive::CurrentUser);
}

TEST(AppIdentity, AnotherShortNameGivesAnotherFolderByTheSameRule) {
    SetAppIdentity("Gatehouse", "Gatehouse - Biostar2", "V.1", ">> Gatehouse >>");
    EXPECT_EQ(AppIdentity().SettingsFolder, "BS2_Gatehouse");
    SetQuillmereIdentity();
    EXPECT_EQ(AppIdentity().SettingsFolder, "BS2_Quillmere");
}

} // namespace
} // namespace quillmere
