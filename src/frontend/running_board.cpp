/*
 * Keeps a running board's address, certificate fingerprint and key pin in a JSON file, and asks
 * that board whether it still answers. The writer and the reader share three member names, so a
 * change to one needs the same change to the other. The pin that is read back becomes the only key
 * the health request accepts. A separate helper turns text into a grid of QR modules.
 */
#include "frontend/running_board.h"

#include "core/base/atomic_file.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/http_transport.h"
#include "core/settings/registry.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <qrencode.h>
#include <sys/stat.h>
#include <system_error>

namespace quillmere {

std::filesystem::path runningBoardPath() {
    return settingsFilePath().parent_path() / "board.json";
}

void writeRunningBoard(const std::filesystem::path& file, const RunningBoard& board) {
    JsonWriter json(2);
    json.beginObject()
        .member("url", board.url)
        .member("fingerprint", board.fingerprint)
        .member("public_key_pin", board.public_key_pin)
        .endObject();
    AtomicFile out(file.string());
    out.write(json.str() + "\n");
    out.commit();
    // A new file takes the umask's permissions; later ones keep these.
    ::chmod(file.c_str(), S_IRUSR | S_IWUSR);
}

std::optional<RunningBoard> readRunningBoard(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const JsonDocument document = JsonDocument::parse(std::move(text));
        RunningBoard board;
        board.url = document.root().textAt("url");
        board.fingerprint = document.root().textAt("fingerprint");
        board.public_key_pin = document.root().textAt("public_key_pin");
        if (board.url.rfind("https://", 0) != 0 || board.public_key_pin.empty()) {
            return std::nullopt;
        }
        return board;
    } catch (const Error&) {
        return std::nullopt;
    }
}

void removeRunningBoard(const std::filesystem::path& file) {
    // With an error code the removal does not throw, so a missing file or a failed removal passes
    // silently.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

bool boardAnswers(const RunningBoard& board, std::chrono::milliseconds timeout) {
    TransportOptions options;
    options.pinned_public_key = board.public_key_pin;
    // The same limit bounds the connection and the whole call, so a slow connection does not add
    // to the total.
    options.connect_timeout = timeout;
    options.total_timeout = timeout;
    options.max_reply_bytes = 4096;
    try {
        HttpTransport transport(options);
        HttpRequest request;
        // An address stored with or without its final slash gives the same path, with a single
        // slash before healthz.
        request.url = board.url + (board.url.ends_with('/') ? "" : "/") + "healthz";
        return transport.perform(request).status == 200;
    } catch (const Error&) {
        return false;
    }
}

std::vector<std::vector<bool>> qrModules(const std::string& text) {
    // Version 0 lets the library pick the smallest code that fits, and the final 1 keeps upper and
    // lower case apart. The text ends at its first NUL.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code) {
        throw Error(ErrorKind::input, "Board: the address does not fit a QR code");
    }
    const int width = code->width;
    std::vector<std::vector<bool>> rows(static_cast<std::size_t>(width));
    for (int y = 0; y < width; ++y) {
        rows[static_cast<std::size_t>(y)].reserve(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            // The library stores one byte per module, row by row, with darkness in the lowest bit.
            // In a code 21 modules wide, column 3 of row 2 is byte 2 * 21 + 3 = 45.
            rows[static_cast<std::size_t>(y)].push_back((code->data[y * width + x] & 1) != 0);
        }
    }
    return rows;
}

} // namespace quillmere
