/*
 * Scrambles a password into characters of a security string mixed with filler, and recovers it.
 * Each 16-bit code is split into a remainder and a quotient by 16, and both are looked up in a
 * working copy of the security string that rotates after every lookup. Filler comes only from
 * characters outside the security string, so decoding drops it without knowing how much was added.
 * The encoder and decoder must therefore rotate in step. encodeStoredPassword and
 * decodeStoredPassword wrap this for UTF-8 text, and one mutex-guarded random state serves all
 * draws.
 */
#include "core/settings/password_codec.h"

#include "core/base/error.h"
#include "core/base/text.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

namespace quillmere {

namespace {

// Its order plays no part in decoding, but its members do: removing a character would invalidate
// the security strings that use it, and passwords stored with them would decode to U+0001.
const std::u16string kAlphabet =
    u"GfTx4jOdnBrQmWAYzuR6C21vD8cPLVZiHNhSeFX3q5E_ptUb-k0aMwKo7Jysg9Il";
const std::u16string kDefaultSecurityString = u"10Vu69fAPnNl8hrM";

// The mutex guards both the replaceable source and the engine, since drawing changes the engine's
// state.
struct RandomState {
    std::mutex mutex;
    PasswordCodec::RandomSource custom;
    std::mt19937_64 engine{std::random_device{}()};
};

RandomState& randomState() {
    static RandomState state;
    return state;
}

// The bound must be at least 1, which both callers ensure. The modulo keeps a custom source within
// range whatever it returns. That source runs with the mutex held, so it must not draw from the
// codec or call setRandomSource itself.
std::size_t draw(std::size_t bound) {
    RandomState& state = randomState();
    std::lock_guard lock(state.mutex);
    if (state.custom) {
        return state.custom(bound) % bound;
    }
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(state.engine);
}

// Moves the last character to the front: "abcd" becomes "dabc". The string must not be empty.
void rotateRight(std::u16string& w) {
    std::rotate(w.rbegin(), w.rbegin() + 1, w.rend());
}

} // namespace

const std::u16string& PasswordCodec::alphabet() {
    return kAlphabet;
}

const std::u16string& PasswordCodec::defaultPasswordSecurityString() {
    return kDefaultSecurityString;
}

void PasswordCodec::setRandomSource(RandomSource source) {
    RandomState& state = randomState();
    std::lock_guard lock(state.mutex);
    state.custom = std::move(source);
}

// Characters must be distinct because decoding finds a position by character. At least 16 are
// needed because a remainder by 16 indexes up to 15.
bool PasswordCodec::isValidSecurityString(const std::u16string& security_string) {
    if (security_string.size() < 16) {
        return false;
    }
    for (std::size_t i = 0; i < security_string.size(); ++i) {
        char16_t c = security_string[i];
        if (security_string.find(c, i + 1) != std::u16string::npos ||
            kAlphabet.find(c) == std::u16string::npos) {
            return false;
        }
    }
    return true;
}

std::u16string PasswordCodec::makeRandomString(const std::u16string& alphabet, int length) {
    std::u16string pool = alphabet;
    std::u16string result;
    // A negative length gives an empty string. Capping at the pool size also keeps the bound
    // passed to draw at 1 or more, as every round removes one character.
    std::size_t count = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), pool.size());
    for (std::size_t n = 0; n < count; ++n) {
        std::size_t at = draw(pool.size());
        result.push_back(pool[at]);
        pool.erase(at, 1);
    }
    return result;
}

std::u16string PasswordCodec::makeSecurityString() {
    return makeRandomString(kAlphabet, 16);
}

std::u16string PasswordCodec::encodePassword(const std::u16string& text,
                                             const std::u16string& security_string, int min_filler,
                                             int max_filler) {
    if (min_filler > max_filler) {
        std::swap(min_filler, max_filler);
    }
    min_filler = std::max(min_filler, 0);
    max_filler = std::min(max_filler, 100);
    if (!isValidSecurityString(security_string)) {
        return {};
    }
    // The quotient c / 16 must stay below the string's length to be a valid index. With 16
    // characters the limit is 256, so code 255 gives index 15 and still fits.
    const std::size_t limit = 16 * security_string.size();
    if (std::any_of(text.begin(), text.end(), [&](char16_t c) { return c >= limit; })) {
        return {};
    }

    std::u16string filler;
    for (char16_t c : kAlphabet) {
        if (security_string.find(c) == std::u16string::npos) {
            filler.push_back(c);
        }
    }

    std::u16string w = security_string;
    std::u16string code;
    code.reserve(2 * text.size());
    for (char16_t c : text) {
        // Remainder first, then quotient, with a rotation after each. Code 65 takes w[1], then
        // w[4] of the rotated copy, and decoding computes 1 + 16 * 4 = 65.
        code.push_back(w[c % 16]);
        rotateRight(w);
        code.push_back(w[c / 16]);
        rotateRight(w);
    }

    const int span = max_filler - min_filler;
    // The draw stops one short of span: bounds 0 and 5 give runs of 0 to 4 filler characters
    // between code characters. Equal bounds skip the draw, which cannot take a bound of 0.
    auto randomDraw = [span] {
        return span > 0 ? static_cast<int>(draw(static_cast<std::size_t>(span))) : 0;
    };
    // The extra 1 gives even an empty password some text as long as filler characters exist, which
    // sets it apart from the empty result that reports a failure.
    std::u16string result = makeRandomString(filler, randomDraw() + min_filler + 1);
    for (char16_t c : code) {
        result.push_back(c);
        result += makeRandomString(filler, randomDraw() + min_filler);
    }
    return result;
}

std::u16string PasswordCodec::decodePassword(const std::u16string& text,
                                             const std::u16string& security_string) {
    std::u16string undecodable(1, u'\x0001');
    if (!isValidSecurityString(security_string)) {
        return undecodable;
    }
    std::u16string kept;
    for (char16_t c : text) {
        if (security_string.find(c) != std::u16string::npos) {
            kept.push_back(c);
        }
    }
    // Each password character left exactly two code characters, so an odd count means the text was
    // cut, altered or encoded with another security string.
    if (kept.size() % 2 != 0) {
        return undecodable;
    }
    std::u16string w = security_string;
    std::u16string result;
    result.reserve(kept.size() / 2); // grown in place: no earlier copy of the password is freed
    for (std::size_t i = 0; i < kept.size(); i += 2) {
        // Both lookups succeed because w is a permutation of the security string and kept holds
        // only its characters.
        std::size_t low = w.find(kept[i]);
        rotateRight(w);
        std::size_t high = w.find(kept[i + 1]);
        rotateRight(w);
        result.push_back(static_cast<char16_t>(low + 16 * high));
    }
    return result;
}

std::string encodeStoredPassword(const std::string& password, const std::string& securityString) {
    const std::u16string security = utf8ToUtf16(securityString);
    // Checked separately so that an empty result below no longer stands for a bad security string
    // and the message can speak of the password.
    if (!PasswordCodec::isValidSecurityString(security)) {
        throw Error(ErrorKind::store,
                    "The password security string is not valid: it needs 16 or more distinct "
                    "characters of the codec's alphabet");
    }
    std::u16string stored = PasswordCodec::encodePassword(utf8ToUtf16(password), security, 0, 5);
    if (stored.empty()) {
        throw Error(ErrorKind::input,
                    "The password holds a character that cannot be stored; use letters, digits "
                    "and Latin-1 symbols only");
    }
    return utf16ToUtf8(stored);
}

std::string decodeStoredPassword(const std::string& stored, const std::string& securityString) {
    std::u16string data;
    std::u16string security;
    try {
        data = utf8ToUtf16(stored);
        security = utf8ToUtf16(securityString);
    } catch (const Error&) {
        return std::string(1, '\x01');
    }
    std::u16string plain = PasswordCodec::decodePassword(data, security);
    // Decoded codes are at most 63 + 16 * 63 = 1071, as a valid security string has no more than
    // 64 characters. That is below the surrogate range, so the text is valid UTF-16.
    std::string decoded = utf16ToUtf8(plain);
    // The plain text's other form goes at once: only the caller's copy stays.
    explicit_bzero(plain.data(), plain.capacity() * sizeof(char16_t));
    return decoded;
}

} // namespace quillmere
