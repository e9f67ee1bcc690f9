#pragma once

// The content codings bs2sim answers with when asked to compress (ServerOptions::compress): gzip
// (RFC 1952) or deflate (the zlib format, RFC 1950), as the request's Accept-Encoding prefers.

#include <string>
#include <string_view>

namespace quillmere::bs2sim {

enum class ContentCoding { Identity, Gzip, Deflate };

// The coding to answer a request whose Accept-Encoding is `accept_encoding` with: gzip or
// deflate when the header accepts it (q > 0, by name, "x-gzip" or "*"), the one of higher q
// first, gzip on a tie; Identity when it accepts neither or is empty.
ContentCoding chooseCoding(std::string_view accept_encoding);

// "gzip", "deflate"; "" for Identity.
std::string_view codingName(ContentCoding coding);

// `body` compressed in `coding` (zlib's fastest level, as web servers compress by default);
// Identity gives it back as it is. Throws quillmere::Error when zlib fails.
std::string compressBody(std::string_view body, ContentCoding coding);

} // namespace quillmere::bs2sim
