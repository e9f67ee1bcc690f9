/*
 * Picks a content coding for a reply from the request's Accept-Encoding header and compresses the
 * body with zlib. chooseCoding splits the header at commas, has qualityOf read the weight of an
 * element, and returns a coding that codingName turns into its header word and compressBody
 * applies. The functions share no state: a zlib stream lives within one compressBody call and is
 * ended there on success and on failure.
 */
#include "compression.h"

#include "core/base/error.h"
#include "core/base/text.h"

#include <charconv>
#include <climits>
#include <zlib.h>

namespace quillmere::bs2sim {

namespace {

// The q value of one Accept-Encoding element's parameters (";q=0.5"); 1 without one, 0 for a
// value that does not read.
double qualityOf(std::string_view parameters) {
    // Stays 1 when no parameter is called q.
    double q = 1;
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        const std::string_view parameter = trim(parameters.substr(0, semicolon));
        // The rest is cut off before the parameter is looked at, so the continue below cannot loop
        // on the same one.
        parameters = semicolon == std::string_view::npos ? std::string_view()
                                                         : parameters.substr(semicolon + 1);
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            !equalsIgnoreCaseAscii(trim(parameter.substr(0, equals)), "q")) {
            continue;
        }
        const std::string_view value = trim(parameter.substr(equals + 1));
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), q);
        // The number must fill the whole value, so "0.5x" gives 0, as does "1.5", which is out of
        // range.
        if (error != std::errc() || end != value.data() + value.size() || q < 0 || q > 1) {
            return 0;
        }
    }
    return q;
}

} // namespace

// For example, "gzip;q=0.5, deflate" gives 0.5 against 1 and so Deflate. With "gzip;q=0, *" gzip
// stays refused, deflate takes the wildcard's 1, and Deflate is chosen again.
ContentCoding chooseCoding(std::string_view accept_encoding) {
    // -1: not named; the wildcard's q applies then.
    double gzip = -1;
    double deflate = -1;
    double any = -1;
    while (!accept_encoding.empty()) {
        const std::size_t comma = accept_encoding.find(',');
        const std::string_view element = accept_encoding.substr(0, comma);
        accept_encoding = comma == std::string_view::npos ? std::string_view()
                                                          : accept_encoding.substr(comma + 1);
        const std::size_t semicolon = element.find(';');
        const std::string_view name = trim(element.substr(0, semicolon));
        const double q =
            semicolon == std::string_view::npos ? 1 : qualityOf(element.substr(semicolon + 1));
        if (equalsIgnoreCaseAscii(name, "gzip") || equalsIgnoreCaseAscii(name, "x-gzip")) {
            gzip = q;
        } else if (equalsIgnoreCaseAscii(name, "deflate")) {
            deflate = q;
        } else if (name == "*") {
            any = q;
        }
    }
    // An explicit q=0 is not below 0, so the wildcard cannot bring back a coding the client
    // refused. Without a wildcard the value stays -1 and counts as not accepted.
    gzip = gzip < 0 ? any : gzip;
    deflate = deflate < 0 ? any : deflate;
    if (gzip <= 0 && deflate <= 0) {
        return ContentCoding::Identity;
    }
    return gzip >= deflate ? ContentCoding::Gzip : ContentCoding::Deflate;
}

std::string_view codingName(ContentCoding coding) {
    switch (coding) {
    case ContentCoding::Gzip:
        return "gzip";
    case ContentCoding::Deflate:
        return "deflate";
    case ContentCoding::Identity:
        break;
    }
    return "";
}

std::string compressBody(std::string_view body, ContentCoding coding) {
    if (coding == ContentCoding::Identity) {
        return std::string(body);
    }
    z_stream stream{};
    // 15 window bits: the zlib format; 16 more: the gzip header and trailer instead.
    const int window_bits = coding == ContentCoding::Gzip ? 15 + 16 : 15;
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw Error(ErrorKind::internal, "bs2sim: zlib cannot start compressing");
    }
    // zlib counts its input in a uInt. Stopping at half its range leaves room for the output
    // bound, which is larger than the body. The stream is already open, so it must be ended before
    // throwing.
    if (body.size() > UINT_MAX / 2) {
        deflateEnd(&stream);
        throw Error(ErrorKind::limit, "bs2sim: a reply too large to compress");
    }
    // deflateBound is room enough for one pass over the whole body.
    std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
    // next_in is not const in zlib's default declaration, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH with the whole input present asks for the complete stream in one call, so any
    // result but Z_STREAM_END means it is incomplete.
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t size = static_cast<std::size_t>(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw Error(ErrorKind::internal, "bs2sim: zlib could not compress a reply");
    }
    // Cuts the buffer from the estimated bound to the bytes written.
    out.resize(size);
    return out;
}

} // namespace quillmere::bs2sim
