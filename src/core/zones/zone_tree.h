#pragma once

// The zone tree: named areas of the site, each of which may hold sub-zones to any depth. A zone
// is known everywhere by its full name, the names on its path from the top joined by "#"
// (Plant, Plant#Hall). The tree is stored as the text value "json_zones":
//
//   {"zones":[{"id":"Plant","nom":"Plant","fills":[{"id":"Hall","nom":"Plant#Hall","fills":[]}]}]}
//
// written compactly, members in that order, "fills" always present, "nom" (the full name)
// recomputed on every save. Reading takes only "id" and "fills"; a zone without "fills" has no
// sub-zones.

#include "core/settings/settings_backend.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

class SettingsStore;

// The stored text of a tree without zones.
inline constexpr std::string_view kEmptyZoneList = "{\"zones\":[]}";

// One zone. Nodes are owned by their parent (the top zones by the tree) and keep their address
// while other zones are added or deleted, so a view may keep a pointer to the zone it shows.
struct ZoneNode {
    std::string name;           // the zone's own name ("id")
    ZoneNode* parent = nullptr; // nullptr for a top zone
    std::vector<std::unique_ptr<ZoneNode>> children;

    // The names from the top zone down to this one, joined by "#".
    std::string fullName() const;
};

// One zone of the tree in depth-first pre-order (a zone before its sub-zones, siblings in
// stored order).
struct ZoneListEntry {
    const ZoneNode* zone = nullptr;
    std::string fullName;
    int depth = 0; // 0 for a top zone
};

// Old and new full names of a renamed zone and of each of its sub-zones, in pre-order.
using ZoneRenames = std::vector<std::pair<std::string, std::string>>;

class ZoneTree {
public:
    ZoneTree() = default;
    ZoneTree(ZoneTree&&) noexcept = default;
    ZoneTree& operator=(ZoneTree&&) noexcept = default;
    ZoneTree(const ZoneTree&) = delete;
    ZoneTree& operator=(const ZoneTree&) = delete;

    // Reads a zone list JSON. Raises Error when the text is not JSON, has no "zones" array, or
    // holds a zone that is not an object with a text "id" and, when present, an array "fills".
    static ZoneTree parse(std::string_view json);
    // The zone list JSON of the tree, compact, with every "nom" recomputed.
    std::string toJson() const;

    const std::vector<std::unique_ptr<ZoneNode>>& zones() const { return zones_; }
    bool empty() const { return zones_.empty(); }

    // Every zone in depth-first pre-order.
    std::vector<ZoneListEntry> preOrder() const;
    // The full names of every zone in depth-first pre-order.
    std::vector<std::string> fullNames() const;
    // The zone array offered for each T&A key: first {"id":"","name":"<none>"}, then
    // {"id":<full name>,"name":<full name>} for every zone in pre-order; compact JSON text.
    std::string zoneArrayJson() const;

    // Adds a zone after the existing top zones (parent nullptr) or after the existing sub-zones
    // of `parent`, which must be a zone of this tree. Returns the new zone.
    ZoneNode* add(ZoneNode* parent, std::string name);
    // Gives the zone a new name; its sub-zones keep theirs. Returns the old and new full names of
    // the zone and all its sub-zones (their full names change with it), in pre-order.
    ZoneRenames rename(ZoneNode* zone, std::string name);
    // Deletes the zone with all its sub-zones.
    void remove(ZoneNode* zone);

    // The first zone in pre-order whose full name is `fullName`; nullptr when none.
    const ZoneNode* find(std::string_view fullName) const;

private:
    std::vector<std::unique_ptr<ZoneNode>>& siblingsOf(ZoneNode* zone);

    std::vector<std::unique_ptr<ZoneNode>> zones_;
};

// The zone tree as the zones tab edits it: loaded from "json_zones" and written back after
// every add, rename and delete, so the tree and the stored value are always equal.
//
// Nothing stored is lost to a bad value: while "json_zones" cannot be read (Upload failed), the
// model refuses every change, since saving would overwrite the stored text with what little the
// model holds.
class ZonesModel {
public:
    explicit ZonesModel(SettingsStore& registry) : registry_(registry) {}

    // Reads "json_zones" into the tree; an empty (or missing) value is stored as
    // "{\"zones\":[]}" and used. On an error the tree is left empty, the model refuses changes,
    // and the error is raised again with the same message.
    void upload();
    // Drops the tree (the stored value stays); the model refuses changes until the next Upload.
    void clean();
    bool loaded() const { return loaded_; }

    const ZoneTree& tree() const { return tree_; }

    // "Add Zone": a top zone (parent nullptr) or a sub-zone of parent, then the save. An empty
    // name changes nothing and gives nullptr.
    ZoneNode* addZone(ZoneNode* parent, const std::string& name);
    // "Edit Zone": renames, then the save. An empty name changes nothing and gives no renames.
    // The save also rewrites every stored T&A key zone that held the old full name of the zone
    // or of one of its sub-zones to the new full name, in the same transaction, so the keys keep
    // pointing at the zones they meant. When the save fails the tree keeps the old name.
    ZoneRenames editZone(ZoneNode* zone, const std::string& name);
    // "Delete Zone": deletes the zone and its sub-zones without asking, then the save.
    void deleteZone(ZoneNode* zone);
    // Writes the tree to "json_zones".
    void saveZones();

private:
    void requireLoaded() const;

    SettingsStore& registry_;
    ZoneTree tree_;
    bool loaded_ = false;
};

// The changes that move the stored T&A key zones of a rename: for every text value named
// device id + "_tnakey_" + k + "_location_id" (k 0 to 16) among `values` whose text is an old
// full name of `renames`, that value with the matching new full name. Other values are left out.
std::vector<SettingChange> keyZoneRenames(const std::vector<SettingValue>& values,
                                          const ZoneRenames& renames);

// The zone array of the stored "json_zones" (see ZoneTree::zoneArrayJson). Raises Error when
// the value is missing or cannot be read.
std::string storedZonesJson(SettingsStore& registry);

// The report page's zone selector: "All Zones", then the full name of every zone in pre-order.
// The selection is remembered by position ("zone_list_selected"), not by name.
struct ZoneSelector {
    static constexpr std::string_view kAllZones = "All Zones";

    std::vector<std::string> entries;
    // The selected entry; nullopt when the stored index names no entry (beyond the list, or
    // negative).
    std::optional<std::size_t> selected;

    // The full name of the zone of entry `index` (1 and on); nullopt for "All Zones" (0) and for
    // an index beyond the list.
    std::optional<std::string> zoneAt(std::size_t index) const;
    // The entry of the first zone in pre-order whose full name is `fullName`; nullopt when none.
    std::optional<std::size_t> indexOf(std::string_view fullName) const;
    // What the report filters by: "" for "All Zones", else the selected zone's full name.
    // Raises Error("No zone is selected") when no entry is selected.
    std::string selectedZone() const;
};

// Fills the zone selector. Reads "zone_list_selected" first (missing or not an integer: 0, and
// 0 is stored unless the accessor is read-only), then "json_zones" (a missing, empty or unreadable
// value raises Error; the caller shows "--> ERROR: No \"ZONE\" Exits"). A stored index beyond the
// list selects nothing and is kept as it is, so the choice comes back if the list grows again.
ZoneSelector zoneList(SettingsStore& registry);
// Stores the selected entry's index as "zone_list_selected".
void selectZone(SettingsStore& registry, std::size_t index);

} // namespace quillmere
