/*
 * Turns the SMTP values of the settings store into a checked MailSettings, and one MailMessage
 * into a single libcurl transfer. readMailSettings comes first: it refuses a missing or malformed
 * server or sender before any connection is made. sendMail then builds the envelope, the header
 * lines and the MIME parts, checking each recipient and encoding the subject on the way, and
 * performs the transfer last. No state is kept between calls; a failure leaves as an exception,
 * and the curl objects are freed by their owners.
 */
#include "cli/report_mail.h"

#include "cli/cli_command.h"
#include "cli/text_table.h"
#include "core/base/error.h"
#include "core/settings/registry.h"
#include "core/settings/stored_secret.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <curl/curl.h>
#include <memory>
#include <openssl/evp.h>

namespace quillmere::cli {

namespace {

std::string base64(const std::string& bytes) {
    // Base64 makes 4 characters of each 3 bytes begun, so 45 bytes give 60 and 1 byte gives 4. The
    // extra byte takes the NUL that EVP_EncodeBlock writes after the text; the resize drops it
    // again.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A header's text as RFC 2047 encoded words when it is not plain ASCII, each of at most 45 bytes
// of the text (so at most 72 characters, under the limit of 75) and never parting a UTF-8
// character, one to a folded line; control characters (a line break above all) become spaces,
// so no text adds a header, and bytes that are not UTF-8 become U+FFFD (as terminalText shows
// them).
std::string headerText(const std::string& text) {
    std::string spaced;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        spaced += (u < 0x20 || u == 0x7f) ? ' ' : c;
    }
    std::string clean = terminalText(spaced);
    const bool ascii = std::all_of(clean.begin(), clean.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return clean;
    }
    constexpr std::size_t kWordBytes = 45;
    std::string words;
    for (std::size_t begin = 0; begin < clean.size();) {
        // If the byte at offset 45 is the second one of a two-byte letter, the cut moves back to
        // 44 and the letter opens the next word. The floor of begin + 1 makes each round take at
        // least one byte, so the loop ends.
        std::size_t end = std::min(begin + kWordBytes, clean.size());
        // Back to the start of a character: a continuation byte is 10xxxxxx.
        while (end < clean.size() && end > begin + 1 &&
               (static_cast<unsigned char>(clean[end]) & 0xC0U) == 0x80U) {
            --end;
        }
        words += (words.empty() ? "" : "\r\n ") + ("=?UTF-8?B?" + base64(clean.substr(begin, end - begin)) + "?=");
        begin = end;
    }
    return words;
}

std::string dateHeader() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a struct of the caller's own, which matters because the board sends its
    // mail from a second thread.
    localtime_r(&now, &local);
    std::array<char, 64> text{};
    const std::size_t n =
        std::strftime(text.data(), text.size(), "Date: %a, %d %b %Y %H:%M:%S %z", &local);
    return {text.data(), n};
}

// Owns a curl_slist. libcurl keeps only the pointer to a list given as an option, so the object
// has to live until the transfer is over. Copying is off because two owners would free the same
// nodes.
struct CurlList {
    curl_slist* list = nullptr;
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl_slist_free_all(list); }
    void add(const std::string& item) {
        // A failed append returns null and leaves the old list intact. Assigned straight to list,
        // that null would lose the nodes the destructor has to free.
        curl_slist* grown = curl_slist_append(list, item.c_str());
        if (grown == nullptr) {
            throw Error(ErrorKind::internal, "Out of memory for the mail");
        }
        list = grown;
    }
};

} // namespace

MailSettings readMailSettings(SettingsStore& registry) {
    MailSettings settings;
    settings.url = registry.readString("smtp-url");
    settings.user = registry.readString("smtp-user");
    settings.from = registry.readString("smtp-from");
    settings.ca_file = registry.readString("smtp-ca-file");
    if (settings.url.empty()) {
        throw Error(ErrorKind::input,
                    "No SMTP server is set (\"smtp-url\"): quillmere-cli settings set smtp-url "
                    "smtp://HOST:587");
    }
    if (settings.url.rfind("smtp://", 0) != 0 && settings.url.rfind("smtps://", 0) != 0) {
        throw Error(ErrorKind::input,
                    "\"smtp-url\" is not an smtp:// or smtps:// URL: " + settings.url);
    }
    const std::size_t host = settings.url.find("://") + 3;
    if (settings.url.substr(host, settings.url.find('/', host) - host).find('@') !=
        std::string::npos) {
        // A password in the URL would be shown by every message that names the server.
        throw Error(ErrorKind::input, "\"smtp-url\" holds a login: set it without one, the login "
                                      "in \"smtp-user\" and the password with quillmere-cli "
                                      "settings smtp-password");
    }
    if (settings.from.empty()) {
        throw Error(ErrorKind::input, "No sender is set (\"smtp-from\"): quillmere-cli settings "
                                      "set smtp-from ADDRESS");
    }
    // Checked here because sendMail puts the sender into the envelope and the From line as it
    // stands.
    settings.from = checkedMailAddress(settings.from);
    settings.password = readStoredPassword(registry, "smtp-password");
    return settings;
}

std::string checkedMailAddress(const std::string& address) {
    const std::size_t at = address.rfind('@');
    bool plain = at != std::string::npos && at > 0 && at + 1 < address.size();
    for (const char c : address) {
        const auto u = static_cast<unsigned char>(c);
        // The test against 0x20 shuts out the space and the control characters, CR and LF among
        // them, which could begin another SMTP command or header line. Bytes from 0x80 up pass.
        plain = plain && u > 0x20 && u != 0x7f && c != '<' && c != '>' && c != ',' && c != '"' &&
                c != '(' && c != ')' && c != ';' && c != '\\';
    }
    if (!plain) {
        throw UsageError("Not a mail address: \"" + address + "\"");
    }
    return address;
}

void sendMail(const MailSettings& settings, const MailMessage& message) {
    // Declared first so that it is destroyed last: the lists and the MIME tree below are freed
    // while the handle still exists.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        throw Error(ErrorKind::internal, "libcurl could not start");
    }
    CURL* c = curl.get();
    std::array<char, CURL_ERROR_SIZE> reason{};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, reason.data());
    curl_easy_setopt(c, CURLOPT_URL, settings.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // Keeps libcurl's timeouts from using signals, which do not suit a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // Bounds the whole transfer, attachments included, where the 30 seconds above bound the
    // connecting alone.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
    if (!settings.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
    }
    if (!settings.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
    }
    const std::string from = "<" + settings.from + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    CurlList recipients;
    std::string to_header;
    for (const std::string& to : message.to) {
        // The envelope takes each address in angle brackets, the To line takes it bare. The check
        // runs before either is filled, so an unfit address throws and nobody gets the mail.
        recipients.add("<" + checkedMailAddress(to) + ">");
        to_header += (to_header.empty() ? "To: " : ", ") + to;
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.list);

    CurlList headers;
    headers.add(dateHeader());
    headers.add("From: " + settings.from);
    headers.add(to_header);
    headers.add("Subject: " + headerText(message.subject));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);

    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(c), curl_mime_free);
    curl_mimepart* body = curl_mime_addpart(mime.get());
    curl_mime_data(body, message.text.data(), message.text.size());
    curl_mime_type(body, "text/plain; charset=utf-8");
    curl_mime_encoder(body, "quoted-printable");
    for (const MailAttachment& attachment : message.attachments) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        // A PDF holds zero bytes, so the length is passed instead of leaving libcurl to look for a
        // terminator.
        curl_mime_data(part, attachment.data.data(), attachment.data.size());
        curl_mime_type(part, attachment.content_type.c_str());
        curl_mime_filename(part, attachment.file_name.c_str());
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        // The buffer started zeroed, so an empty first byte means libcurl left no detail and the
        // general text of the code has to do.
        const std::string why = reason[0] != '\0' ? reason.data() : curl_easy_strerror(code);
        throw Error(ErrorKind::network,
                    "Cannot mail the report through " + settings.url + ": " + why);
    }
}

} // namespace quillmere::cli
