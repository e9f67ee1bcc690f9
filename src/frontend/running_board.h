#pragma once

// The warden's board that quillmere-cli serve runs on this computer, as serve tells the desktop:
// board.json beside the settings, written once the board listens and removed when it ends. A
// serve that crashed leaves the file behind, so a reader asks the address itself (/healthz)
// before it calls the board running.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

struct RunningBoard {
    std::string url;         // "https://192.168.1.20:8443/"
    std::string fingerprint; // the certificate's SHA-256, "AB:CD:..."
    // "sha256//<base64>" of the certificate's public key: /healthz is asked of this key only.
    std::string public_key_pin;
};

// board.json in the settings folder.
std::filesystem::path runningBoardPath();

// Replaces the file in one step, readable by its user only.
void writeRunningBoard(const std::filesystem::path& file, const RunningBoard& board);
// nullopt when there is no file, or it cannot be read as one written by writeRunningBoard.
std::optional<RunningBoard> readRunningBoard(const std::filesystem::path& file);
// Removes the file when it is there.
void removeRunningBoard(const std::filesystem::path& file);

// Whether the board answers its /healthz at the address, over TLS with its own key, within
// `timeout`. It waits on the network: call it off the user-interface thread.
bool boardAnswers(const RunningBoard& board, std::chrono::milliseconds timeout);

// The modules of the QR code of `text`, row by row, true for a dark one, without the quiet
// zone; error correction M, as the terminal's code. Raises Error when the text does not fit.
std::vector<std::vector<bool>> qrModules(const std::string& text);

} // namespace quillmere
