// bs2sim: serves a simulated BioStar 2 site on loopback until SIGINT or SIGTERM.
// The first line on stdout is "listening on http://127.0.0.1:PORT" (or https://...); with HTTPS
// the second is "pin sha256//<base64>", the server key's pin; with --stream the next is
// "stream on ws://127.0.0.1:PORT/wsapi" (wss:// with HTTPS).

#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/base/error.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <pthread.h>

using namespace quillmere::bs2sim;

// Parses the options, blocks the signals, builds the site, starts the server, writes the requested
// files, announces the addresses and sleeps until a signal. Exits with 0 after a normal stop, 1
// when an exception is caught during startup or serving, and 2 for a bad argument.
int main(int argc, char** argv) {
    CLI::App app{"bs2sim: a BioStar 2 server simulator for tests and demos"};
    ServerOptions server_options;
    SiteOptions site_options;
    // A double, so fractions of a minute work: 0.5 becomes 30000 ms below.
    double idle_minutes = 60;
    std::string now_text, fixture, reg_file, cert_out;
    std::vector<std::string> faults;
    bool log = false;

    app.add_option("--port", server_options.port, "TCP port; 0 picks a free one")
        ->default_val(0)
        ->check(CLI::Range(0, 65535));
    app.add_option("--bind", server_options.bind, "address to listen on")->default_val("127.0.0.1");
    app.add_flag("--https", server_options.https, "serve HTTPS");
    // ExistingFile is checked while parsing, so a wrong path ends with exit code 2 before anything
    // starts.
    app.add_option("--cert", server_options.cert_file,
                   "PEM certificate (chain) for HTTPS; generated at start when not given")
        ->check(CLI::ExistingFile);
    app.add_option("--key", server_options.key_file, "PEM private key of --cert")
        ->check(CLI::ExistingFile);
    app.add_option("--cert-out", cert_out, "write the certificate served (PEM) to this file");
    app.add_option("--login-id", server_options.login_id, "login id accepted")
        ->default_val("admin");
    app.add_option("--password", server_options.password, "password accepted")
        ->default_val("admin");
    app.add_option("--session-idle-minutes", idle_minutes, "idle time after which a session ends")
        ->default_val(60)
        ->check(CLI::PositiveNumber);
    app.add_option("--seed", site_options.seed, "seed of the generated site")->default_val(1);
    app.add_option("--devices", site_options.devices, "devices that record punches")
        ->default_val(8)
        ->check(CLI::Range(0, 100000));
    app.add_option("--users", site_options.users, "users besides the administrator")
        ->default_val(40)
        ->check(CLI::Range(0, 1000000));
    app.add_option("--events-per-device", site_options.events_per_device,
                   "punches per device in the window")
        ->default_val(200)
        ->check(CLI::Range(0, 10000000));
    app.add_option("--window-hours", site_options.window_hours,
                   "the punches fall in the last H hours before start")
        ->default_val(24)
        ->check(CLI::PositiveNumber);
    app.add_option("--now", now_text, "generate for this moment (ISO 8601) instead of now");
    app.add_option("--fixture", fixture,
                   "serve the site of this JSON file instead of a generated one")
        ->check(CLI::ExistingFile);
    app.add_option("--write-site-settings", reg_file,
                   "write a .reg file that configures Quillmere for the site");
    // Collected as text here and handed to the server one by one, in command-line order, before it
    // starts.
    app.add_option("--fault", faults, "ENDPOINT=FAULT, e.g. events/search=status:503 (repeatable)");
    app.add_flag("--control", server_options.control,
                 "serve /control/... to change faults at run time");
    app.add_option("--threads", server_options.threads,
                   "worker threads (each open keep-alive connection holds one)")
        ->default_val(kDefaultThreads)
        ->check(CLI::Range(2, 1024));
    std::string version = "current";
    app.add_option("--server-version", version,
                   "serve the reply shapes of this BioStar 2 version: 2.7, 2.8, 2.9, latest, or "
                   "current (the shapes of the simulator's first version)")
        ->default_val("current")
        ->check(CLI::IsMember({"current", "2.7", "2.8", "2.9", "latest"}));
    app.add_flag("--log", log, "one line per request on stderr");
    app.add_flag("--compress", server_options.compress,
                 "compress the replies in gzip or deflate when the request's Accept-Encoding "
                 "takes one");
    app.add_option("--live-rate", server_options.live_rate,
                   "new punches per minute as real time passes (seeded by --seed); 0: none")
        ->default_val(0)
        ->check(CLI::Range(0.0, 60000.0));
    app.add_flag("--stream", server_options.stream,
                 "serve the event stream (WebSocket /wsapi) on a port of its own");
    app.add_option("--stream-port", server_options.stream_port,
                   "port of the event stream; 0 picks a free one")
        ->default_val(0)
        ->check(CLI::Range(0, 65535));
    try {
        // CLI11 reports --help by an exception too; app.exit() prints the help or the error and
        // returns the code that tells them apart.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help answers 0; a bad argument exits with 2, as command-line programs do.
        return app.exit(error) == 0 ? 0 : 2;
    }
    // IsMember has already limited the text to the listed names; the fallback covers one that
    // parseServerVersion() gives no value for.
    server_options.version = parseServerVersion(version).value_or(ServerVersion::Current);
    // The live punches share the site's seed, so one --seed sets both.
    server_options.live_seed = site_options.seed;

    // The server's threads inherit the mask; the main thread waits for the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before server.start(), because a thread takes its mask from the thread that
    // creates it. A signal that arrives during startup stays pending and is picked up by sigwait()
    // below, so the server still stops in order.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        // Taken before the site is built, so the "ready in" figure includes generating or loading
        // it.
        const auto started = std::chrono::steady_clock::now();
        server_options.session_idle =
            std::chrono::milliseconds(static_cast<int64_t>(idle_minutes * 60000.0));
        if (!now_text.empty()) {
            // A date-time that cannot be read is treated as a bad argument, hence exit code 2
            // rather than 1.
            site_options.now_ms = parseIsoMs(now_text);
            if (!site_options.now_ms) {
                std::cerr << "bs2sim: --now is not an ISO 8601 date-time: " << now_text << "\n";
                return 2;
            }
        }
        if (log) {
            server_options.log = [](const std::string& line) {
                // The line goes out in a single call, and stdio locks the stream for each call, so
                // lines from several threads do not mix.
                std::fprintf(stderr, "%s\n", line.c_str());
            };
        }
        // A fixture replaces the generated site altogether, so options such as --devices, --users
        // and --now do not shape it.
        Server server(fixture.empty() ? generateSite(site_options) : loadFixtureFile(fixture));
        // Set before start(), so even the first request can meet them.
        for (const auto& fault : faults) {
            server.setFault(fault);
        }
        // The port really bound, which differs from the option when that is 0; the settings file
        // needs this one.
        const int port = server.start(server_options);
        size_t devices = 0, users = 0, events = 0;
        // The site is read inside the callback, and the counts are copied out for the summary
        // printed later. The settings file is written here, after the start, because it needs the
        // final port and stream address.
        server.readSite([&](const Site& site) {
            devices = site.devices.size();
            users = site.users.size();
            events = site.events.size();
            if (!reg_file.empty()) {
                writeSiteSettings(
                    reg_file, site,
                    {server_options.https, server.host(), port, server_options.login_id,
                     server.streamUrl()});
            }
        });
        // After the start as well, since without --cert the certificate is generated then. Binary
        // mode writes the PEM text byte for byte.
        if (!cert_out.empty()) {
            std::ofstream out(cert_out, std::ios::binary | std::ios::trunc);
            out << server.certificatePem();
            if (!out) {
                throw quillmere::Error(quillmere::ErrorKind::store,
                                       "bs2sim: cannot write " + cert_out);
            }
        }
        // Printed once the files above are written, so a script that waits for this line can read
        // them right away. std::endl flushes, without which a reader on a pipe could wait for a
        // line still in the buffer.
        std::cout << "listening on " << server.url() << std::endl;
        if (server_options.https) {
            std::cout << "pin " << server.pin() << std::endl;
        }
        if (server_options.stream) {
            std::cout << "stream on " << server.streamUrl() << std::endl;
        }
        const auto ready_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
        // On stderr, so that stdout carries just the lines a script parses.
        std::cerr << "bs2sim: " << devices << " devices, " << users << " users, " << events
                  << " events; ready in " << ready_ms << " ms" << std::endl;

        int received = 0;
        // The main thread sleeps here while the server's threads do the work. Which of the two
        // signals arrived makes no difference.
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
