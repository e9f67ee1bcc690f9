#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quillmere {

// Reversible, randomised scrambling of the stored BioStar 2 password: every password character
// becomes two characters of a security string, picked through a working copy that rotates after
// each one, with random filler from the rest of the alphabet mixed in. Works on 16-bit codes.
class PasswordCodec {
public:
    // Returns a whole number drawn uniformly from 0 to bound - 1 (bound >= 1).
    using RandomSource = std::function<std::size_t(std::size_t bound)>;

    // The 64 characters a security string and the filler are drawn from.
    static const std::u16string& alphabet();
    // The security string the program encodes stored passwords with unless a site sets its own.
    static const std::u16string& defaultPasswordSecurityString();

    static bool isValidSecurityString(const std::u16string& security_string);

    // The stored text; empty when the security string is invalid or a character of Data has a
    // code of 16 x length of the security string or more.
    static std::u16string encodePassword(const std::u16string& text,
                                         const std::u16string& security_string, int min_filler,
                                         int max_filler);
    // The plain text; U+0001 alone when the security string is invalid or Data cannot be decoded.
    static std::u16string decodePassword(const std::u16string& text,
                                         const std::u16string& security_string);
    // Count characters drawn at random from alphabet without repetition; at most all of them.
    static std::u16string makeRandomString(const std::u16string& alphabet, int length);
    static std::u16string makeSecurityString();

    // Replaces the random source (tests make it repeatable); an empty function restores the
    // system-seeded one.
    static void setRandomSource(RandomSource source);
};

// The password as the settings store keeps it: UTF-8 in, UTF-8 out, with the bounds the program
// uses (0 and 5). Raises Error with a clear message when the password cannot be stored.
std::string encodeStoredPassword(const std::string& password, const std::string& securityString);
// Decodes a stored password; an undecodable text gives U+0001, as the codec does.
std::string decodeStoredPassword(const std::string& stored, const std::string& securityString);

} // namespace quillmere
