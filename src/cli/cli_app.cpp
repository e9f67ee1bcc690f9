#include "cli/cli_app.h"

#include "shell/app_identity.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace quillmere::cli {

int runCli(int argc, const char* const* argv, std::istream& /*in*/, std::ostream& out,
           std::ostream& err) {
    SetQuillmereIdentity();
    const TAppIdentity& id = AppIdentity();
    CLI::App app{id.Title + " " + id.Version +
                 ": who is present in each zone of a site guarded by a BioStar 2 server"};
    app.name("quillmere-cli");
    app.set_version_flag("--version", id.Title + " " + id.Version);
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        err << e.what() << "\n";
        return e.get_exit_code() == 0 ? 2 : e.get_exit_code();
    }
    if (app.get_subcommands().empty()) {
        out << app.help();
    }
    return 0;
}

} // namespace quillmere::cli
