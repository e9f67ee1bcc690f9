#pragma once

// Damaged texts for the readers' tests: a text with a few random one-character changes,
// deletions of one to three characters and insertions, from a given alphabet.

#include <random>
#include <string>
#include <string_view>

namespace quillmere::testing {

// `text` with 1 to `most` edits at random places.
inline std::string randomlyEdited(std::string text, std::mt19937& random, std::string_view alphabet,
                                  int most) {
    for (int edits = 1 + static_cast<int>(random() % static_cast<unsigned>(most));
         edits > 0 && !text.empty(); --edits) {
        const std::size_t at = random() % text.size();
        const char c = alphabet[random() % alphabet.size()];
        switch (random() % 3) {
        case 0:
            text[at] = c;
            break;
        case 1:
            text.erase(at, 1 + random() % 3);
            break;
        default:
            text.insert(at, 1, c);
        }
    }
    return text;
}

} // namespace quillmere::testing
