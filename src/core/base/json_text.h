#pragma once

// The scanning of JSON tokens as the readers of src/core/base/json.cpp and the event reply reader
// check them: blanks, a string's raw content (plain, escaped or broken), a number's grammar. The
// text of a token lies in a padded input: a scan may read a few bytes past its end.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::json_text {

inline bool isJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline std::string_view trimTrailingBlanks(std::string_view token) {
    while (!token.empty() && isJsonBlank(token.back())) {
        token.remove_suffix(1);
    }
    return token;
}

// Whether the text holds a quote or a backslash: sixteen bytes at a time with SSE2 (which every
// x86-64 processor has), else eight. The text lies in the padded input, so the last, partial
// block may be read whole (the bytes past the text are masked off).
inline bool hasQuoteOrBackslash(std::string_view text) {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    const char* p = text.data();
    std::size_t n = text.size();
    // One bit per byte of the block that is a quote or a backslash.
    auto found = [&] {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, quotes), _mm_cmpeq_epi8(block, backslashes))));
    };
    for (; n >= 16; p += 16, n -= 16) {
        if (found() != 0) {
            return true;
        }
    }
    return n > 0 && (found() & ((1U << n) - 1U)) != 0;
#else
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr std::uint64_t quotes = ones * static_cast<unsigned char>('"');
    constexpr std::uint64_t backslashes = ones * static_cast<unsigned char>('\\');
    auto hasZeroByte = [](std::uint64_t w) { return ((w - ones) & ~w & highs) != 0; };
    const char* p = text.data();
    std::size_t n = text.size();
    auto found = [&](std::uint64_t past) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // Bytes past the text become 0xFF, which matches neither.
        return hasZeroByte((word ^ quotes) | past) || hasZeroByte((word ^ backslashes) | past);
    };
    for (; n >= 8; p += 8, n -= 8) {
        if (found(0)) {
            return true;
        }
    }
    const std::uint64_t all = ~std::uint64_t{0};
    const std::uint64_t past =
        std::endian::native == std::endian::little ? all << (8 * n) : all >> (8 * n);
    return n > 0 && found(past);
#endif
}

// The first quote or backslash at or after `p`, in a padded text that holds one further on: the
// end of a name or string that holds no escape, when it is a quote. Sixteen bytes at a time with
// SSE2; the last block may run past the quote into the padding.
inline const char* firstQuoteOrBackslash(const char* p) {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    for (;; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, quotes), _mm_cmpeq_epi8(block, backslashes))));
        if (found != 0) {
            return p + std::countr_zero(found);
        }
    }
#else
    while (*p != '"' && *p != '\\') {
        ++p;
    }
    return p;
#endif
}

// The raw text between a string's quotes: plain (no escapes), escaped, or broken (a quote that
// no backslash escapes, or a backslash that escapes the closing quote: not one string).
enum class StringContent { Plain, Escaped, Broken };

// Escaped or broken: the text holds a quote or a backslash.
[[gnu::noinline]] inline StringContent classifyEscapes(std::string_view content) {
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\\') {
            if (++i == content.size()) {
                return StringContent::Broken;
            }
        } else if (content[i] == '"') {
            return StringContent::Broken;
        }
    }
    return StringContent::Escaped;
}

inline StringContent classify(std::string_view content) {
    return hasQuoteOrBackslash(content) ? classifyEscapes(content) : StringContent::Plain;
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Scans a number. Strict: the RFC 8259 grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?.
// Lenient (the boolean conversion): also a "+" sign, leading zeros and a fraction without digits
// on one side of the point ("5.", ".5"). Sets `nonzero` when a mantissa digit is not 0.
inline bool scanNumber(std::string_view t, bool strict, bool& nonzero) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    auto run = [&] {
        const std::size_t from = i;
        while (i < n && isDigit(t[i])) {
            nonzero = nonzero || t[i] != '0';
            ++i;
        }
        return i - from;
    };
    nonzero = false;
    if (i < n && (t[i] == '-' || (!strict && t[i] == '+'))) {
        ++i;
    }
    const std::size_t intStart = i;
    const std::size_t intDigits = run();
    if (strict && (intDigits == 0 || (intDigits > 1 && t[intStart] == '0'))) {
        return false;
    }
    std::size_t fracDigits = 0;
    if (i < n && t[i] == '.') {
        ++i;
        fracDigits = run();
        if (strict && fracDigits == 0) {
            return false;
        }
    }
    if (intDigits + fracDigits == 0) {
        return false;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        bool ignored = false;
        std::swap(ignored, nonzero);
        const std::size_t expDigits = run();
        std::swap(ignored, nonzero);
        if (expDigits == 0) {
            return false;
        }
    }
    return i == n;
}

inline bool isJsonNumber(std::string_view t) {
    bool nonzero = false;
    return scanNumber(t, true, nonzero);
}


// The text after the UTF-8 byte order mark it may start with (RFC 8259 lets a reader ignore it;
// some Windows servers write one).
inline std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return text.starts_with(mark) ? text.substr(mark.size()) : text;
}

} // namespace quillmere::json_text
