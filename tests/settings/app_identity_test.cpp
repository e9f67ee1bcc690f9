#include "core/settings/app_identity.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(appIdentity, ProgramIdentityDerivesTheSettingsFolderAndHive) {
    setQuillmereIdentity();
    const ApplicationIdentity& id = appIdentity();
    EXPECT_EQ(id.ShortName, "Quillmere");
    EXPECT_EQ(id.Title, "Quillmere - Biostar2");
    EXPECT_EQ(id.Version, "V.2.2.0");
    EXPECT_EQ(id.ConfigCaption, ">> Quillmere Configuration >>");
    EXPECT_EQ(id.SettingsFolder, "BS2_Quillmere");
    EXPECT_EQ(id.RegistryRoot, RegistryHive::CurrentUser);
}

TEST(appIdentity, AnotherShortNameGivesAnotherFolderByTheSameRule) {
    setAppIdentity("Gatehouse", "Gatehouse - Biostar2", "V.1", ">> Gatehouse >>");
    EXPECT_EQ(appIdentity().SettingsFolder, "BS2_Gatehouse");
    setQuillmereIdentity();
    EXPECT_EQ(appIdentity().SettingsFolder, "BS2_Quillmere");
}

} // namespace
} // namespace quillmere
