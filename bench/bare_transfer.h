#pragma once

// Event searches sent with libcurl alone, reading nothing of the replies but their size: the
// floor a report run or a live refresh is measured against.

#include "core/base/text.h"

#include <cstddef>
#include <curl/curl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Counts a reply's bytes and keeps none of them.
inline std::size_t countBytes(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

// Takes the session id from the login reply's headers.
inline std::size_t sessionHeader(char* line, std::size_t size, std::size_t count, void* session) {
    const std::string_view header(line, size * count);
    constexpr std::string_view kName = "bs-session-id:";
    if (header.size() > kName.size() && equalsIgnoreCaseAscii(header.substr(0, kName.size()), kName)) {
        *static_cast<std::string*>(session) = std::string(trim(header.substr(kName.size())));
    }
    return size * count;
}

// One connection's libcurl handle, kept open across requests as the report's transport keeps it.
class BareConnection {
public:
    BareConnection() : easy_(curl_easy_init()) {
        if (easy_ == nullptr) {
            throw std::runtime_error("curl_easy_init failed");
        }
    }
    ~BareConnection() { curl_easy_cleanup(easy_); }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    // POSTs the body with the headers the report sends; returns the HTTP status.
    long post(const std::string& url, const std::string& body, curl_slist* headers,
              curl_write_callback on_body, void* body_data, curl_write_callback on_header = nullptr,
              void* header_data = nullptr) {
        curl_easy_reset(easy_);
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, body_data);
        // As the report's transport: compression offered, decoded by libcurl.
        curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        if (on_header != nullptr) {
            curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
            curl_easy_setopt(easy_, CURLOPT_HEADERDATA, header_data);
        }
        if (const CURLcode code = curl_easy_perform(easy_); code != CURLE_OK) {
            throw std::runtime_error(curl_easy_strerror(code));
        }
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t received = 0;
        curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &received);
        wire_bytes_ += static_cast<std::size_t>(received);
        return status;
    }

    // The reply bytes received on the wire so far, before any decoding.
    std::size_t wireBytes() const { return wire_bytes_; }

private:
    CURL* easy_;
    std::size_t wire_bytes_ = 0;
};

struct CurlHeaders {
    curl_slist* list = nullptr;
    explicit CurlHeaders(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            list = curl_slist_append(list, line.c_str());
        }
    }
    ~CurlHeaders() { curl_slist_free_all(list); }
    CurlHeaders(const CurlHeaders&) = delete;
    CurlHeaders& operator=(const CurlHeaders&) = delete;
};

// A session of the simulator's own account, logged in at `api` ("http://.../api/").
inline std::string bareSession(const std::string& api) {
    std::string session;
    BareConnection login;
    CurlHeaders headers({"Content-Type: application/json"});
    std::size_t ignored = 0;
    login.post(api + "login", R"({"User":{"login_id":"admin","password":"admin"}})", headers.list,
               countBytes, &ignored, sessionHeader, &session);
    return session;
}

// The headers the report's searches carry, with `session`.
inline std::vector<std::string> searchHeaders(const std::string& session) {
    return {"Accept: application/json", "Accept-Charset: utf-8", "bs-session-id: " + session,
            "Content-Type: application/json"};
}

} // namespace quillmere
