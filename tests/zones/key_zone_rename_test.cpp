// Renaming a zone moves the stored T&A key zones with it; deleting one leaves them alone.

#include "../settings/temp_config.h"
#include "core/settings/registry.h"
#include "core/zones/zone_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Plant (Hall (Bay 1), Store), Offices.
constexpr const char* kSite =
    R"({"zones":[{"id":"Plant","nom":"Plant","fills":[{"id":"Hall","nom":"Plant#Hall","fills":)"
    R"([{"id":"Bay 1","nom":"Plant#Hall#Bay 1","fills":[]}]},{"id":"Store","nom":"Plant#Store",)"
    R"("fills":[]}]},{"id":"Offices","nom":"Offices","fills":[]}]})";

// The store and the zone model work on the same values: the model is given the registry, and a
// rename through it is checked by reading the registry back. The member order matters, since the
// model needs the store when it is built.
class KeyZoneRenameTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_.writeString("json_zones", kSite);
        // Values that name a zone as a T&A key zone, and look-alikes that are no key zone.
        for (const auto& [name, text] : kStored) {
            registry_.writeString(name, text);
        }
        registry_.writeInteger("541531001_tnakey_6_location_id", 7);
        // The zones must be in the store before this call, because the model is built while the
        // store is still empty.
        model_.upload();
    }

    // Every text value of the store but "json_zones", as name=text.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const SettingValue& value : registry_.values()) {
            // The integer stored under a key-zone name is left out here, so tests must check it
            // separately.
            if (value.kind == ValueKind::Text && value.name != "json_zones") {
                out.push_back(value.name + "=" + value.text);
            }
        }
        return out;
    }

    static constexpr std::pair<const char*, const char*> kStored[] = {
        {"541531001_tnakey_0_location_id", "Plant"},
        {"541531001_tnakey_1_location_id", "Plant#Hall"},
        {"541531001_tnakey_16_location_id", "Plant#Hall#Bay 1"},
        {"541531001_tnakey_17_location_id", "Plant"}, // no T&A key of the program
        {"541531001_tnakey_1_url", "Plant"},          // a clock type, not a zone
        {"541531001_TNAKEY_2_LOCATION_ID", "Plant"},  // names compare without case
        {"541531001_tnakey_3_location_id", "Plantation"},
        {"541531001_tnakey_4_location_id", "plant"}, // zone names do compare with case
        {"541531001_tnakey_5_location_id", ""},
        {"541531002_tnakey_0_location_id", "Offices"},
        {"541531002_tnakey_9_location_id", "Plant#Store"},
        {"E_ReportHeader", "Plant"},
    };

    testing::TempConfigDir config_;
    SettingsStore registry_{"BS2_Quillmere", true};
    ZonesModel model_{registry_};
};

TEST_F(KeyZoneRenameTest, RenamingATopZoneRewritesTheKeysOfItAndOfEverySubZone) {
    // A stored name is the whole path joined with "#", so a rename at the top changes the start of
    // each path below it: "Plant#Hall#Bay 1" becomes "Factory#Hall#Bay 1". Whole path parts are
    // compared, which is why "Plantation" stays.
    model_.editZone(model_.tree().zones()[0].get(), "Factory");
    EXPECT_THAT(
        keys(),
        ElementsAre(
            "541531001_tnakey_0_location_id=Factory",
            "541531001_tnakey_16_location_id=Factory#Hall#Bay 1",
            "541531001_tnakey_17_location_id=Plant", "541531001_tnakey_1_location_id=Factory#Hall",
            "541531001_tnakey_1_url=Plant", "541531001_TNAKEY_2_LOCATION_ID=Factory",
            "541531001_tnakey_3_location_id=Plantation", "541531001_tnakey_4_location_id=plant",
            "541531001_tnakey_5_location_id=", "541531002_tnakey_0_location_id=Offices",
            "541531002_tnakey_9_location_id=Factory#Store", "E_ReportHeader=Plant"));
    EXPECT_EQ(registry_.readInteger("541531001_tnakey_6_location_id"), 7);
    // In the tree, "id" holds only the zone's own name and "nom" the whole path. The sub-zones
    // therefore keep their ids while their paths change.
    EXPECT_EQ(registry_.readString("json_zones"),
              R"({"zones":[{"id":"Factory","nom":"Factory","fills":[{"id":"Hall","nom":)"
              R"("Factory#Hall","fills":[{"id":"Bay 1","nom":"Factory#Hall#Bay 1","fills":[]}]},)"
              R"({"id":"Store","nom":"Factory#Store","fills":[]}]},{"id":"Offices","nom":)"
              R"("Offices","fills":[]}]})");
}

TEST_F(KeyZoneRenameTest, RenamingASubZoneLeavesItsParentsKeys) {
    ZoneNode* hall = model_.tree().zones()[0]->children[0].get();
    // editZone returns the old and new path of the renamed zone, followed by those of its
    // sub-zones. The parent "Plant" and the sibling "Plant#Store" are not in the list, so their
    // keys stay.
    EXPECT_THAT(model_.editZone(hall, "Lobby"),
                ElementsAre(Pair("Plant#Hall", "Plant#Lobby"),
                            Pair("Plant#Hall#Bay 1", "Plant#Lobby#Bay 1")));
    EXPECT_EQ(registry_.readString("541531001_tnakey_0_location_id"), "Plant");
    EXPECT_EQ(registry_.readString("541531001_tnakey_1_location_id"), "Plant#Lobby");
    EXPECT_EQ(registry_.readString("541531001_tnakey_16_location_id"), "Plant#Lobby#Bay 1");
    EXPECT_EQ(registry_.readString("541531002_tnakey_9_location_id"), "Plant#Store");
}

TEST_F(KeyZoneRenameTest, ANameThatChangesNothingAndDeletingLeaveTheKeys) {
    const std::vector<std::string> before = keys();
    // An empty name is ignored, not stored, and renaming to the same name is also without effect.
    model_.editZone(model_.tree().zones()[0].get(), "");
    model_.editZone(model_.tree().zones()[0].get(), "Plant");
    EXPECT_EQ(keys(), before);
    // Deleting takes the sub-zones along, but the keys go on naming zones that no longer exist.
    model_.deleteZone(model_.tree().zones()[0].get());
    EXPECT_EQ(keys(), before);
    EXPECT_EQ(registry_.readString("json_zones"),
              R"({"zones":[{"id":"Offices","nom":"Offices","fills":[]}]})");
}

TEST(KeyZoneRenames, SwappedNamesMoveInOneStep) {
    // Renames are matched against the values as they were, so a chain does not cascade.
    const std::vector<SettingValue> values = {
        SettingValue::Text("7_tnakey_0_location_id", "A"),
        SettingValue::Text("7_tnakey_1_location_id", "B"),
    };
    // Key 0 goes from "A" to "B" and key 1 from "B" to "C". Applying the pairs one after the other
    // would turn key 0 into "C" as well.
    const std::vector<SettingChange> changes = keyZoneRenames(values, {{"A", "B"}, {"B", "C"}});
    // This has to be an ASSERT, since the lines below index both changes.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].value, SettingValue::Text("7_tnakey_0_location_id", "B"));
    EXPECT_EQ(changes[1].value, SettingValue::Text("7_tnakey_1_location_id", "C"));
    EXPECT_FALSE(changes[0].remove || changes[1].remove);
}

} // namespace
} // namespace quillmere
