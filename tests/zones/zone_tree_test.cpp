// The zone tree, its stored JSON, the zones tab's operations and the report's zone selector.

#include "../settings/temp_config.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/settings/registry.h"
#include "core/zones/zone_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Each test gets its own settings store, and tests that change zones check the stored text as well
// as the model. Members are built in declaration order and destroyed in reverse, so config_ is in
// place before registry_ is opened and outlives it.
class ZonesTest : public ::testing::Test {
protected:
    testing::TempConfigDir config_;
    SettingsStore registry_{"BS2_Quillmere", true};

    // Reads the raw value behind the model's back, so an assertion on it shows what was written
    // and not what the model holds in memory.
    std::string stored() { return registry_.readString("json_zones"); }
};

// Plant (Hall (Bay 1), Store), Offices (Meeting Room).
constexpr const char* kSite =
    R"({"zones":[{"id":"Plant","nom":"Plant","fills":[{"id":"Hall","nom":"Plant#Hall","fills":)"
    R"([{"id":"Bay 1","nom":"Plant#Hall#Bay 1","fills":[]}]},{"id":"Store","nom":"Plant#Store",)"
    R"("fills":[]}]},{"id":"Offices","nom":"Offices","fills":[{"id":"Meeting Room",)"
    R"("nom":"Offices#Meeting Room","fills":[]}]}]})";

// A null parent makes a top-level zone, and the returned node then serves as the parent of the
// next one. No save is called between the steps: the text is expected to be up to date straight
// after each addZone.
TEST_F(ZonesTest, AddingASubZoneStoresCompactJsonWithFullNamesAndEmptyFills) {
    ZonesModel model(registry_);
    model.upload();
    ZoneNode* plant = model.addZone(nullptr, "Plant");
    EXPECT_EQ(stored(), R"({"zones":[{"id":"Plant","nom":"Plant","fills":[]}]})");
    model.addZone(plant, "Hall");
    EXPECT_EQ(stored(), R"({"zones":[{"id":"Plant","nom":"Plant","fills":[{"id":"Hall",)"
                        R"("nom":"Plant#Hall","fills":[]}]}]})");
    EXPECT_EQ(storedZonesJson(registry_),
              R"([{"id":"","name":"<none>"},{"id":"Plant","name":"Plant"},)"
              R"({"id":"Plant#Hall","name":"Plant#Hall"}])");
}

// A parent comes before its sub-zones and a whole branch before the next sibling, so
// "Plant#Hall#Bay 1" precedes "Plant#Store".
TEST_F(ZonesTest, PreOrderFullNamesAndRoundTrip) {
    const ZoneTree tree = ZoneTree::parse(kSite);
    EXPECT_THAT(tree.fullNames(), ElementsAre("Plant", "Plant#Hall", "Plant#Hall#Bay 1",
                                              "Plant#Store", "Offices", "Offices#Meeting Room"));
    // Depth counts from 0 at the top level: Plant 0, Hall 1, Bay 1 2, then back to 1 for Store.
    std::vector<int> depths;
    for (const ZoneListEntry& entry : tree.preOrder()) {
        depths.push_back(entry.depth);
    }
    EXPECT_THAT(depths, ElementsAre(0, 1, 2, 1, 0, 1));
    // This is a comparison of characters, so kSite has to stay in the written form: no spaces, and
    // the members in the order id, nom, fills.
    EXPECT_EQ(tree.toJson(), kSite);
    EXPECT_EQ(ZoneTree().toJson(), kEmptyZoneList);
}

TEST_F(ZonesTest, ReadingTakesIdAndFillsOnlyAndRecomputesNom) {
    // No "fills", a stale "nom", extra members and spaces: the save writes the canonical form.
    const ZoneTree tree = ZoneTree::parse(
        R"({ "zones" : [ {"id":"A","nom":"stale","colour":"red","fills":[{"id":"B"}]}, {"id":"C"} ] })");
    // "stale" gives way to "A", "colour" is dropped, and B, which had neither "nom" nor "fills",
    // gets "A#B" and an empty array.
    EXPECT_EQ(tree.toJson(), R"({"zones":[{"id":"A","nom":"A","fills":[{"id":"B","nom":"A#B",)"
                             R"("fills":[]}]},{"id":"C","nom":"C","fills":[]}]})");
}

// Quotes, a backslash and a tab must be escaped on writing and restored on reading, in "id" and in
// the joined "nom" alike.
TEST_F(ZonesTest, NamesWithQuotesAndBackslashesStayValidJson) {
    ZonesModel model(registry_);
    model.upload();
    ZoneNode* top = model.addZone(nullptr, "Lab \"North\"");
    // In memory the name holds one backslash and a real tab. The expected text below is a raw
    // string, so its doubled backslash and its \t are the JSON escapes themselves.
    model.addZone(top, "C:\\Bay\t2");
    EXPECT_EQ(stored(), R"({"zones":[{"id":"Lab \"North\"","nom":"Lab \"North\"","fills":[{"id":)"
                        R"("C:\\Bay\t2","nom":"Lab \"North\"#C:\\Bay\t2","fills":[]}]}]})");
    // The stored text reads back to the same names.
    EXPECT_THAT(ZoneTree::parse(stored()).fullNames(),
                ElementsAre("Lab \"North\"", "Lab \"North\"#C:\\Bay\t2"));
    const JsonDocument zoneArray = JsonDocument::parse(storedZonesJson(registry_));
    EXPECT_EQ(zoneArray.root().element(2).textAt("id"), "Lab \"North\"#C:\\Bay\t2");
}

// Each case breaks one rule of the format, and the message has to say which. Faults inside a zone
// also give its path, so the numeric id one level down is reported at zones[0].fills[0].
TEST_F(ZonesTest, BadZoneListsAreRefusedWithAClearMessage) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"zone":[]})", "Value 'zones' not found"},
        {R"({"zones":{}})", "\"zones\" is not an array"},
        {R"([])", "not a JSON object"},
        {R"({"zones":["Plant"]})", "a zone that is not an object (zones[0])"},
        {R"({"zones":[{"nom":"Plant"}]})", "without a text \"id\" (zones[0])"},
        {R"({"zones":[{"id":"A","fills":[{"id":7}]}]})",
         "without a text \"id\" (zones[0].fills[0])"},
        {R"({"zones":[{"id":"A","fills":"B"}]})", "\"fills\" that is not an array (zones[0])"},
    };
    for (const Case& c : cases) {
        // The loop reuses the same assertions, so the trace adds the JSON of the failing case to
        // the output.
        SCOPED_TRACE(c.json);
        try {
            ZoneTree::parse(c.json);
            // ADD_FAILURE records the failure without throwing, so the handler below does not
            // catch it and the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_THAT(e.message(), HasSubstr(c.message));
        }
    }
    // Text that is cut off is not JSON at all. Only the error type is checked here, not the
    // wording.
    EXPECT_THROW(ZoneTree::parse(R"({"zones":[)"), Error);
}

// editZone returns (old full name, new full name) pairs, the renamed zone first and its sub-zones
// after it in pre-order. Zones outside the branch, here Offices, do not appear in the result.
TEST_F(ZonesTest, RenameChangesTheFullNamesOfTheZoneAndItsSubZones) {
    registry_.writeString("json_zones", kSite);
    ZonesModel model(registry_);
    model.upload();
    // The node has to come from the model's own tree; one from a separately parsed copy is
    // refused.
    ZoneNode* plant = model.tree().zones()[0].get();
    EXPECT_THAT(model.editZone(plant, "Factory"),
                ElementsAre(Pair("Plant", "Factory"), Pair("Plant#Hall", "Factory#Hall"),
                            Pair("Plant#Hall#Bay 1", "Factory#Hall#Bay 1"),
                            Pair("Plant#Store", "Factory#Store")));
    EXPECT_THAT(ZoneTree::parse(stored()).fullNames(),
                ElementsAre("Factory", "Factory#Hall", "Factory#Hall#Bay 1", "Factory#Store",
                            "Offices", "Offices#Meeting Room"));
    // An empty name changes nothing.
    const std::string before = stored();
    // An empty name is no error: the rename reports no pairs, the add returns null, and the stored
    // text stays the same.
    EXPECT_TRUE(model.editZone(plant, "").empty());
    EXPECT_EQ(model.addZone(plant, ""), nullptr);
    EXPECT_EQ(stored(), before);
}

TEST_F(ZonesTest, DeleteRemovesTheSubZonesAndKeepsOtherNodes) {
    registry_.writeString("json_zones", kSite);
    ZonesModel model(registry_);
    model.upload();
    // The three pointers are taken before anything is deleted. Nodes are held through smart
    // pointers, so removing one from its parent's list does not move the others in memory.
    ZoneNode* plant = model.tree().zones()[0].get();
    ZoneNode* offices = model.tree().zones()[1].get();
    ZoneNode* hall = plant->children[0].get();
    // Bay 1 goes together with Hall. From here on hall points to a deleted node and must not be
    // used.
    model.deleteZone(hall);
    EXPECT_THAT(ZoneTree::parse(stored()).fullNames(),
                ElementsAre("Plant", "Plant#Store", "Offices", "Offices#Meeting Room"));
    // Pointers to the other zones stay valid.
    model.addZone(offices, "Reception");
    // Offices moves from index 1 to 0 here, so a later lookup by index would have to allow for
    // that.
    model.deleteZone(plant);
    EXPECT_THAT(ZoneTree::parse(stored()).fullNames(),
                ElementsAre("Offices", "Offices#Meeting Room", "Offices#Reception"));
}

// The foreign node is a real zone, but of another tree, so both calls must refuse it. Null is
// different: addZone takes it as the top level, while deleteZone has nothing to delete and throws.
TEST_F(ZonesTest, ZonesOfAnotherTreeAreRefused) {
    ZonesModel model(registry_);
    model.upload();
    ZoneTree other = ZoneTree::parse(kSite);
    ZoneNode* foreign = other.zones()[0]->children[0].get();
    EXPECT_THROW(model.addZone(foreign, "X"), Error);
    EXPECT_THROW(model.deleteZone(foreign), Error);
    EXPECT_THROW(model.deleteZone(nullptr), Error);
    // The refused calls left the list as upload wrote it.
    EXPECT_EQ(stored(), kEmptyZoneList);
}

TEST_F(ZonesTest, UploadStoresTheEmptyListWhenTheValueIsEmpty) {
    ZonesModel model(registry_);
    // The value must be missing beforehand, or the test would not show that upload creates it.
    EXPECT_FALSE(registry_.valueExists("json_zones"));
    model.upload();
    EXPECT_EQ(stored(), kEmptyZoneList);
    EXPECT_TRUE(model.tree().empty());
}

// A failed upload leaves the model unloaded, and an unloaded model refuses to add or save.
// Otherwise the first edit would replace the damaged text with a nearly empty list and the zones
// in it would be lost.
TEST_F(ZonesTest, AnUnreadableStoredListIsNeitherOverwrittenNorEdited) {
    const std::string corrupt = R"({"zones":[{"id":"Plant","fills":[)";
    registry_.writeString("json_zones", corrupt);
    ZonesModel model(registry_);
    EXPECT_THROW(model.upload(), Error);
    EXPECT_FALSE(model.loaded());
    try {
        model.addZone(nullptr, "Hall");
        ADD_FAILURE() << "a zone was added over an unreadable list";
    } catch (const Error& e) {
        EXPECT_THAT(e.message(), HasSubstr("zones cannot be changed"));
    }
    EXPECT_THROW(model.saveZones(), Error);
    // The damaged text must survive character for character.
    EXPECT_EQ(stored(), corrupt);
}

// Entry 0 is "All Zones" and the zones follow from 1 in pre-order, so the stored 4 means
// "Plant#Store".
TEST_F(ZonesTest, SelectorListsAllZonesThenPreOrderAndSelectsTheStoredIndex) {
    registry_.writeString("json_zones", kSite);
    registry_.writeInteger("zone_list_selected", 4);
    ZoneSelector selector = zoneList(registry_);
    EXPECT_THAT(selector.entries,
                ElementsAre("All Zones", "Plant", "Plant#Hall", "Plant#Hall#Bay 1", "Plant#Store",
                            "Offices", "Offices#Meeting Room"));
    // ASSERT stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(selector.selected);
    EXPECT_EQ(*selector.selected, 4u);
    EXPECT_EQ(selector.selectedZone(), "Plant#Store");
    EXPECT_EQ(selector.indexOf("Offices"), 5u);
    // "All Zones" is an entry but not a zone, so it cannot be found by name, and position 0 gives
    // no zone either. With seven entries, 6 is the last valid position and 7 is past the end.
    EXPECT_EQ(selector.indexOf("All Zones"), std::nullopt);
    EXPECT_EQ(selector.indexOf("Plant#Nowhere"), std::nullopt);
    EXPECT_EQ(selector.zoneAt(6), "Offices#Meeting Room");
    EXPECT_EQ(selector.zoneAt(0), std::nullopt);
    EXPECT_EQ(selector.zoneAt(7), std::nullopt);

    selectZone(registry_, 0);
    EXPECT_EQ(registry_.readInteger("zone_list_selected"), 0);
    // With "All Zones" selected the zone is an empty string, which is not the same as having no
    // selection.
    EXPECT_EQ(zoneList(registry_).selectedZone(), "");
}

TEST_F(ZonesTest, SelectorIndexRules) {
    registry_.writeString("json_zones", kSite);
    // Missing: 0, and 0 is stored.
    EXPECT_EQ(zoneList(registry_).selected, 0u);
    // Filling the selector also writes: a missing index is replaced by 0 in the settings.
    EXPECT_EQ(registry_.readInteger("zone_list_selected"), 0);
    // Stored as text: the same.
    registry_.writeString("zone_list_selected", "3");
    EXPECT_EQ(zoneList(registry_).selected, 0u);
    EXPECT_EQ(registry_.readInteger("zone_list_selected"), 0);
    // Beyond the list, or negative: nothing selected, and the stored index is kept.
    for (int index : {7, 99, -1}) {
        // kSite gives seven entries, 0 to 6, so 7 is the first index past the end.
        registry_.writeInteger("zone_list_selected", index);
        const ZoneSelector selector = zoneList(registry_);
        EXPECT_EQ(selector.selected, std::nullopt) << index;
        EXPECT_EQ(registry_.readInteger("zone_list_selected"), index);
        try {
            // This has to throw and not return an empty string, since that is the answer for "All
            // Zones".
            selector.selectedZone();
            ADD_FAILURE() << "a zone was given for index " << index;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "No zone is selected");
        }
    }
}

// The selection is stored as a position and not as a name. Index 2 is Offices at first; adding
// Hall under Plant makes the order All Zones, Plant, Plant#Hall, Offices, so the same 2 now means
// Plant#Hall.
TEST_F(ZonesTest, SelectorKeepsThePositionWhenAZoneIsInsertedBefore) {
    ZonesModel model(registry_);
    model.upload();
    model.addZone(nullptr, "Plant");
    model.addZone(nullptr, "Offices");
    selectZone(registry_, 2); // Offices
    model.addZone(model.tree().zones()[0].get(), "Hall");
    EXPECT_EQ(zoneList(registry_).selectedZone(), "Plant#Hall");
}

TEST_F(ZonesTest, SelectorFailsUntilTheZonesTabHasLoaded) {
    registry_.writeInteger("zone_list_selected", 2);
    try {
        zoneList(registry_);
        ADD_FAILURE() << "no zone list, yet the selector filled";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "\"json_zones\" holds no zone list");
    }
    EXPECT_THROW(storedZonesJson(registry_), Error);
    // A temporary model is enough, because upload writes the empty list to the settings.
    ZonesModel(registry_).upload();
    const ZoneSelector selector = zoneList(registry_);
    EXPECT_THAT(selector.entries, ElementsAre("All Zones"));
    // Only entry 0 exists now, so the stored 2 is out of range and selects nothing.
    EXPECT_EQ(selector.selected, std::nullopt);

    registry_.writeString("json_zones", "{\"zones\":");
    EXPECT_THROW(zoneList(registry_), Error);
    // Neither the short list nor the unreadable one may reset the stored index.
    EXPECT_EQ(registry_.readInteger("zone_list_selected"), 2);
}

} // namespace
} // namespace quillmere
