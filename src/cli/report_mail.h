#pragma once

// The report mailed through the SMTP server of the settings ("smtp-url", "smtp-user",
// "smtp-password", "smtp-from", "smtp-ca-file"), with libcurl: smtp:// always upgrades with
// STARTTLS (a server that does not offer it is refused), smtps:// speaks TLS from the start;
// the server's certificate is verified.

#include <string>
#include <vector>

namespace quillmere {
class SettingsStore;
}

namespace quillmere::cli {

struct MailSettings {
    std::string url; // smtp://host[:port] or smtps://host[:port]
    std::string user;
    std::string password;
    std::string from;
    std::string ca_file;
};

// The SMTP settings; raises Error (kind input) naming the value to set when "smtp-url" or
// "smtp-from" is missing or "smtp-url" is not an smtp:// or smtps:// URL.
MailSettings readMailSettings(SettingsStore& registry);

// `address` when it is one plain mail address (local@domain, no spaces, angle brackets, commas
// or control characters); else raises UsageError. Nothing from the command line reaches the
// SMTP dialogue or a header unchecked.
std::string checkedMailAddress(const std::string& address);

struct MailAttachment {
    std::string file_name;
    std::string content_type;
    std::string data;
};

struct MailMessage {
    std::vector<std::string> to;
    std::string subject; // UTF-8; sent encoded (RFC 2047)
    std::string text;    // UTF-8 body
    std::vector<MailAttachment> attachments;
};

// Sends `message`; raises Error (kind network) "Cannot mail the report through <url>: <reason>"
// when the server cannot be reached, refuses TLS, the login or a recipient.
void sendMail(const MailSettings& settings, const MailMessage& message);

} // namespace quillmere::cli
