// quillmere-cli muster-points list|add|remove: the readers where a punch during a muster marks
// the person safe, kept in the stored "muster-points".

#include "cli/cli_command.h"
#include "cli/text_table.h"
#include "core/settings/muster_points.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/settings/value_map.h"

#include <algorithm>
#include <memory>
#include <ostream>

namespace quillmere::cli {

namespace {

// Filled separately for add and remove. A key left out and an empty group are the wide cases,
// which list shows as "any" and "everyone".
struct PointOptions {
    std::string device;
    std::optional<std::int32_t> key;
    std::string group;

    // Built when the command runs, after parsing, so add and remove look for a point made in the
    // same way from the same options.
    MusterPoint point() const { return MusterPoint{device, key, group}; }
};

// The points are kept together as one text setting, so every command parses the whole list, even
// to change one point.
std::vector<MusterPoint> storedPoints(SettingsStore& registry) {
    return parseMusterPoints(readStringOrDefault(registry, "muster-points"));
}

// Replaces the whole stored list: pass all the points that should remain, not just the changed
// one.
void storePoints(SettingsStore& registry, const std::vector<MusterPoint>& points) {
    registry.apply(
        {SettingChange{SettingValue::Text("muster-points", musterPointsText(points)), false}});
}

// The store for a change, checked first, so a damaged store is not written.
std::unique_ptr<SettingsStore> settingsToChange() {
    std::unique_ptr<SettingsStore> store = SettingsStore::create(settingsFolder(), true);
    store->checkIntegrity();
    return store;
}

int list(CliIo& io) {
    // Listing changes nothing, so the store is opened read-only and without the integrity check
    // that settingsToChange makes.
    SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
    // The headings are the first row, so with no points stored the output is the headings alone.
    std::vector<std::vector<std::string>> rows{{"device", "key", "group"}};
    for (const MusterPoint& point : storedPoints(registry)) {
        rows.push_back({point.device_id, point.key ? std::to_string(*point.key) : "any",
                        point.group.empty() ? "everyone" : point.group});
    }
    writeColumns(io.out, rows);
    return 0;
}

int add(CliIo& io, const PointOptions& options) {
    // The pointer owns the store that `registry` refers to and has to stay in scope until the
    // function ends.
    const std::unique_ptr<SettingsStore> store = settingsToChange();
    SettingsStore& registry = *store;
    std::vector<MusterPoint> points = storedPoints(registry);
    const MusterPoint point = options.point();
    // Adding a point twice is no error: this returns 0 before anything is written, so a script can
    // repeat the command.
    if (std::find(points.begin(), points.end(), point) != points.end()) {
        io.out << "Already a muster point: " << terminalText(musterPointDescription(point)) << "\n";
        return 0;
    }
    points.push_back(point);
    storePoints(registry, points);
    io.out << "Added the muster point " << terminalText(musterPointDescription(point)) << "\n";
    // The point is already stored by now. This is a hint and not a failure: it goes to standard
    // error, and the exit code stays 0.
    if (!readReportSettings(registry).takesPart(point.device_id)) {
        io.err << "Note: device " << terminalText(point.device_id)
               << " does not take part in reports; its punches are read only once it does "
                  "(quillmere-cli settings set device_"
               << terminalText(point.device_id) << " true)\n";
    }
    return 0;
}

int remove(CliIo& io, const PointOptions& options) {
    const std::unique_ptr<SettingsStore> store = settingsToChange();
    SettingsStore& registry = *store;
    std::vector<MusterPoint> points = storedPoints(registry);
    const MusterPoint point = options.point();
    // std::erase takes out every equal entry and returns how many there were. With 0 the command
    // ends here as a usage error and the store is not written, whereas a repeated add succeeds.
    if (std::erase(points, point) == 0) {
        throw UsageError("There is no muster point " + terminalText(musterPointDescription(point)));
    }
    storePoints(registry, points);
    io.out << "Removed the muster point " << terminalText(musterPointDescription(point)) << "\n";
    return 0;
}

// The options are bound by reference, so `options` must outlive the parsing; both callers pass a
// struct that their handler holds through a shared pointer.
void addPointOptions(CLI::App* command, PointOptions& options) {
    command->add_option("device", options.device, "the device's id")->required();
    // Checked while parsing, so a key of 17 is refused before add or remove runs and before the
    // store is opened.
    command->add_option("--key", options.key, "only punches with this T&A key (0 to 16)")
        ->check(CLI::Range(0, 16));
    command->add_option("--group", options.group,
                        "the user group (its name) whose point it is; default: everyone's");
}

} // namespace

// The group has no handler of its own (nullptr); the work is done by the three subcommands, which
// are attached by passing `group` as their parent.
void addMusterPointsCommand(CommandSet& commands) {
    CLI::App* group =
        commands.add("muster-points",
                     "The readers where a punch during a muster marks the person safe", nullptr);
    // Exactly one subcommand must be given, so a bare "muster-points" is refused by the parser.
    group->require_subcommand(1);
    group->footer("While a muster is open, a punch at a muster point marks the person safe there, "
                  "\"by reader <name>\"; at a point of another group than theirs, safe and "
                  "flagged. The board (serve), watch and the desktop's muster apply it. A muster "
                  "point's device must take part in reports. Kept in the stored "
                  "\"muster-points\".");
    commands.add(
        "list", "Lists the muster points", [](CliIo& io) { return list(io); }, group);
    // add and remove each get a struct of their own, so neither handler sees values bound for the
    // other. The lambda's copy of the pointer keeps the struct alive after this function returns.
    auto add_options = std::make_shared<PointOptions>();
    addPointOptions(commands.add(
                        "add", "Adds a muster point",
                        [add_options](CliIo& io) { return add(io, *add_options); }, group),
                    *add_options);
    auto remove_options = std::make_shared<PointOptions>();
    // commands.add runs first, as the argument of this call, and returns the subcommand that the
    // options are then attached to.
    addPointOptions(commands.add(
                        "remove", "Removes a muster point",
                        [remove_options](CliIo& io) { return remove(io, *remove_options); }, group),
                    *remove_options);
}

} // namespace quillmere::cli
