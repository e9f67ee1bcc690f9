#include "core/zones/zone_tree.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"

#include <algorithm>
#include <cstdint>

namespace quillmere {

namespace {

constexpr const char* kZonesValue = "json_zones";
constexpr const char* kSelectedValue = "zone_list_selected";
// The value-map family of the zone of each T&A key of each device.
constexpr std::string_view kKeyZoneValue = "{id}_tnakey_{k}_location_id";

void readZones(JsonValue array, ZoneNode* parent, std::vector<std::unique_ptr<ZoneNode>>& out,
               const std::string& where) {
    std::size_t index = 0;
    for (JsonValue element : array.elements()) {
        const std::string place = where + "[" + std::to_string(index++) + "]";
        if (!element.isObject()) {
            throw Error(ErrorKind::store,
                        "The zone list holds a zone that is not an object (" + place + ")");
        }
        const std::optional<JsonValue> id = element.find("id");
        if (!id || !id->isString()) {
            throw Error(ErrorKind::store,
                        "The zone list holds a zone without a text \"id\" (" + place + ")");
        }
        auto zone = std::make_unique<ZoneNode>();
        zone->name = id->str();
        zone->parent = parent;
        if (const std::optional<JsonValue> children = element.find("fills")) {
            if (!children->isArray()) {
                throw Error(ErrorKind::store,
                            "The zone list holds \"fills\" that is not an array (" + place + ")");
            }
            readZones(*children, zone.get(), zone->children, place + ".fills");
        }
        out.push_back(std::move(zone));
    }
}

// prefix: the full name of the zones' parent; nullptr for the top zones.
void writeZones(JsonWriter& writer, const std::vector<std::unique_ptr<ZoneNode>>& zones,
                const std::string* prefix) {
    writer.beginArray();
    for (const auto& zone : zones) {
        const std::string full = prefix ? *prefix + "#" + zone->name : zone->name;
        writer.beginObject();
        writer.member("id", zone->name);
        writer.member("nom", full);
        writer.key("fills");
        writeZones(writer, zone->children, &full);
        writer.endObject();
    }
    writer.endArray();
}

void collect(const std::vector<std::unique_ptr<ZoneNode>>& zones, const std::string& prefix,
             int depth, std::vector<ZoneListEntry>& out) {
    for (const auto& zone : zones) {
        std::string full = depth == 0 ? zone->name : prefix + "#" + zone->name;
        out.push_back({zone.get(), full, depth});
        collect(zone->children, full, depth + 1, out);
    }
}

std::string storedZoneList(SettingsStore& registry) {
    std::string text = registry.readString(kZonesValue);
    if (text.empty()) {
        throw Error(ErrorKind::store, "\"json_zones\" holds no zone list");
    }
    return text;
}

} // namespace

std::string ZoneNode::fullName() const {
    std::string full = name;
    for (const ZoneNode* up = parent; up != nullptr; up = up->parent) {
        full.insert(0, 1, '#');
        full.insert(0, up->name);
    }
    return full;
}

ZoneTree ZoneTree::parse(std::string_view json) {
    const JsonDocument document = JsonDocument::parse(json);
    if (!document.isObject()) {
        throw Error(ErrorKind::store, "The zone list is not a JSON object");
    }
    const JsonValue zones = document.at("zones");
    if (!zones.isArray()) {
        throw Error(ErrorKind::store, "The zone list's \"zones\" is not an array");
    }
    ZoneTree tree;
    readZones(zones, nullptr, tree.zones_, "zones");
    return tree;
}

std::string ZoneTree::toJson() const {
    JsonWriter writer;
    writer.beginObject().key("zones");
    writeZones(writer, zones_, nullptr);
    writer.endObject();
    return writer.take();
}

std::vector<ZoneListEntry> ZoneTree::preOrder() const {
    std::vector<ZoneListEntry> out;
    collect(zones_, "", 0, out);
    return out;
}

std::vector<std::string> ZoneTree::fullNames() const {
    std::vector<std::string> names;
    for (ZoneListEntry& entry : preOrder()) {
        names.push_back(std::move(entry.fullName));
    }
    return names;
}

std::string ZoneTree::zoneArrayJson() const {
    JsonWriter writer;
    writer.beginArray();
    writer.beginObject().member("id", "").member("name", "<none>").endObject();
    for (const ZoneListEntry& entry : preOrder()) {
        writer.beginObject().member("id", entry.fullName).member("name", entry.fullName);
        writer.endObject();
    }
    writer.endArray();
    return writer.take();
}

std::vector<std::unique_ptr<ZoneNode>>& ZoneTree::siblingsOf(ZoneNode* zone) {
    if (zone == nullptr) {
        throw Error(ErrorKind::input, "No zone given");
    }
    // Walk up to the top zone, checking every link, so a zone of another tree is refused.
    const ZoneNode* top = zone;
    while (top->parent != nullptr) {
        const auto& children = top->parent->children;
        const bool linked = std::any_of(children.begin(), children.end(),
                                        [&](const auto& child) { return child.get() == top; });
        if (!linked) {
            throw Error(ErrorKind::input, "The zone is not part of the zone tree");
        }
        top = top->parent;
    }
    const bool isTop = std::any_of(zones_.begin(), zones_.end(),
                                   [&](const auto& child) { return child.get() == top; });
    if (!isTop) {
        throw Error(ErrorKind::input, "The zone is not part of the zone tree");
    }
    return zone->parent ? zone->parent->children : zones_;
}

ZoneNode* ZoneTree::add(ZoneNode* parent, std::string name) {
    if (parent != nullptr) {
        siblingsOf(parent); // checks that parent belongs to this tree
    }
    auto zone = std::make_unique<ZoneNode>();
    zone->name = std::move(name);
    zone->parent = parent;
    ZoneNode* added = zone.get();
    (parent ? parent->children : zones_).push_back(std::move(zone));
    return added;
}

ZoneRenames ZoneTree::rename(ZoneNode* zone, std::string name) {
    siblingsOf(zone);
    std::vector<ZoneListEntry> before;
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): siblingsOf throws on a null zone.
    const std::string oldFull = zone->fullName();
    before.push_back({zone, oldFull, 0});
    collect(zone->children, oldFull, 1, before);

    zone->name = std::move(name);
    const std::string newFull = zone->fullName();
    std::vector<ZoneListEntry> after;
    after.push_back({zone, newFull, 0});
    collect(zone->children, newFull, 1, after);

    ZoneRenames renames;
    for (std::size_t i = 0; i < before.size(); ++i) {
        renames.emplace_back(std::move(before[i].fullName), std::move(after[i].fullName));
    }
    return renames;
}

void ZoneTree::remove(ZoneNode* zone) {
    auto& siblings = siblingsOf(zone);
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [&](const auto& child) { return child.get() == zone; }));
}

const ZoneNode* ZoneTree::find(std::string_view fullName) const {
    for (const ZoneListEntry& entry : preOrder()) {
        if (entry.fullName == fullName) {
            return entry.zone;
        }
    }
    return nullptr;
}

void ZonesModel::upload() {
    tree_ = ZoneTree();
    loaded_ = false;
    try {
        std::string text = registry_.readString(kZonesValue);
        if (text.empty()) {
            text = std::string(kEmptyZoneList);
            registry_.writeString(kZonesValue, text);
        }
        tree_ = ZoneTree::parse(text);
        loaded_ = true;
    } catch (const std::exception& e) {
        throw Error(ErrorKind::store, e.what());
    }
}

void ZonesModel::clean() {
    tree_ = ZoneTree();
    loaded_ = false;
}

void ZonesModel::requireLoaded() const {
    if (!loaded_) {
        throw Error(ErrorKind::store,
                    "The zone list has not been read from the settings; zones cannot be changed");
    }
}

ZoneNode* ZonesModel::addZone(ZoneNode* parent, const std::string& name) {
    requireLoaded();
    if (name.empty()) {
        return nullptr;
    }
    ZoneNode* zone = tree_.add(parent, name);
    saveZones();
    return zone;
}

ZoneRenames ZonesModel::editZone(ZoneNode* zone, const std::string& name) {
    requireLoaded();
    if (name.empty()) {
        return {};
    }
    std::string oldName = zone != nullptr ? zone->name : std::string();
    ZoneRenames renames = tree_.rename(zone, name);
    try {
        std::vector<SettingChange> changes;
        changes.push_back({SettingValue::Text(kZonesValue, tree_.toJson()), false});
        for (SettingChange& change : keyZoneRenames(registry_.values(), renames)) {
            changes.push_back(std::move(change));
        }
        registry_.apply(changes);
    } catch (...) {
        zone->name = std::move(oldName);
        throw;
    }
    return renames;
}

void ZonesModel::deleteZone(ZoneNode* zone) {
    requireLoaded();
    tree_.remove(zone);
    saveZones();
}

void ZonesModel::saveZones() {
    requireLoaded();
    registry_.writeString(kZonesValue, tree_.toJson());
}

std::vector<SettingChange> keyZoneRenames(const std::vector<SettingValue>& values,
                                          const ZoneRenames& renames) {
    std::vector<SettingChange> changes;
    for (const SettingValue& value : values) {
        if (value.kind != ValueKind::Text || value.text.empty()) {
            continue;
        }
        const SettingDefinition* definition = findSetting(value.name);
        if (definition == nullptr || definition->name != kKeyZoneValue) {
            continue;
        }
        const auto renamed = std::find_if(renames.begin(), renames.end(), [&](const auto& pair) {
            return pair.first == value.text;
        });
        if (renamed != renames.end() && renamed->second != value.text) {
            changes.push_back({SettingValue::Text(value.name, renamed->second), false});
        }
    }
    return changes;
}

std::string storedZonesJson(SettingsStore& registry) {
    return ZoneTree::parse(storedZoneList(registry)).zoneArrayJson();
}

std::optional<std::string> ZoneSelector::zoneAt(std::size_t index) const {
    if (index == 0 || index >= entries.size()) {
        return std::nullopt;
    }
    return entries[index];
}

std::optional<std::size_t> ZoneSelector::indexOf(std::string_view fullName) const {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i] == fullName) {
            return i;
        }
    }
    return std::nullopt;
}

std::string ZoneSelector::selectedZone() const {
    if (!selected) {
        throw Error(ErrorKind::input, "No zone is selected");
    }
    return *selected == 0 ? std::string() : entries[*selected];
}

ZoneSelector zoneList(SettingsStore& registry) {
    try {
        std::int32_t stored = 0;
        const std::optional<SettingValue> value = registry.readValue(kSelectedValue);
        if (value && value->kind != ValueKind::Text) {
            stored = value->integer;
        } else if (!registry.readOnly()) {
            registry.writeInteger(kSelectedValue, 0);
        }
        ZoneSelector selector;
        selector.entries.emplace_back(ZoneSelector::kAllZones);
        for (std::string& name : ZoneTree::parse(storedZoneList(registry)).fullNames()) {
            selector.entries.push_back(std::move(name));
        }
        if (stored >= 0 && static_cast<std::size_t>(stored) < selector.entries.size()) {
            selector.selected = static_cast<std::size_t>(stored);
        }
        return selector;
    } catch (const std::exception& e) {
        throw Error(ErrorKind::store, e.what());
    }
}

void selectZone(SettingsStore& registry, std::size_t index) {
    if (index > static_cast<std::size_t>(INT32_MAX)) {
        throw Error(ErrorKind::input, "The zone selector index is out of range");
    }
    registry.writeInteger(kSelectedValue, static_cast<std::int32_t>(index));
}

} // namespace quillmere
