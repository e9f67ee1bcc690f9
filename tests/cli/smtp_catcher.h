/*
 * Runs a Python script as a child process for the lifetime of one object and lets tests read what
 * it wrote. The constructor returns only after the child has reported its port, so url() is usable
 * at once. From then on the temporary folder links the two, and mails() and attachment() read it
 * afresh on each call. Copy out what is needed before the object goes, as its destructor deletes
 * the folder.
 */
#pragma once

// A local SMTP server (tests/cli/smtp_catcher.py) that keeps each mail as mail-N.json beside
// its attachments.

#include "cli/child_process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmere {

class SmtpCatcher {
public:
    explicit SmtpCatcher(bool starttls = true)
        : folder_(std::filesystem::temp_directory_path() /
                  ("qm-smtp-" + std::to_string(::getpid()) + "-" + std::to_string(next_++))) {
        std::filesystem::create_directories(folder_);
        // Found from any test folder (tests/<subsystem>/../cli).
        std::vector<std::string> args{QUILLMERE_TEST_DATA_DIR "/../cli/smtp_catcher.py",
                                      folder_.string()};
        if (!starttls) {
            args.push_back("--no-starttls");
        }
        process_.emplace("/usr/bin/python3", args);
        const std::optional<std::string> line = process_->readLine(std::chrono::seconds(60));
        // With "ready 2525", substr(6) below skips "ready " and leaves "2525".
        if (!line || line->rfind("ready ", 0) != 0) {
            throw std::runtime_error("the SMTP catcher did not start");
        }
        url_ = "smtp://127.0.0.1:" + line->substr(6);
    }
    ~SmtpCatcher() {
        // Members outlive the destructor's body, so without this reset the process object would
        // still exist while its folder is removed.
        process_.reset();
        std::filesystem::remove_all(folder_);
    }
    SmtpCatcher(const SmtpCatcher&) = delete;
    SmtpCatcher& operator=(const SmtpCatcher&) = delete;

    const std::string& url() const { return url_; }
    std::string certificate() const { return (folder_ / "cert.pem").string(); }
    // The mails kept, as the catcher wrote them.
    std::vector<std::string> mails() const {
        std::vector<std::string> kept;
        // Stops at the first missing number: with only mail-1 and mail-3 present, one mail is
        // returned.
        for (int n = 1; std::filesystem::exists(folder_ / ("mail-" + std::to_string(n) + ".json"));
             ++n) {
            std::ifstream in(folder_ / ("mail-" + std::to_string(n) + ".json"));
            kept.emplace_back((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        }
        return kept;
    }
    // `mail` counts from 1, so mails()[0] belongs to mail 1. A missing file gives an empty string,
    // just like an empty attachment.
    std::string attachment(int mail, const std::string& name) const {
        std::ifstream in(folder_ / ("mail-" + std::to_string(mail) + "-" + name), std::ios::binary);
        return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
    }
    std::string attachmentPath(int mail, const std::string& name) const {
        return (folder_ / ("mail-" + std::to_string(mail) + "-" + name)).string();
    }

private:
    static inline int next_ = 0;
    std::filesystem::path folder_;
    // Optional so that the constructor can create the folder first.
    std::optional<cli::ChildProcess> process_;
    std::string url_;
};

} // namespace quillmere
