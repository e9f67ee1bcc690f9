// libFuzzer target: any bytes as the method, path, cookie, CSRF token and body of a request the
// board's server has read, answered by BoardApi::answer against a fresh store. Built with
// -DQUILLMERE_FUZZ=ON and clang: the answer must come without a crash, a leak or a hang, and
// always as a status the board gives.

#include "../../settings/temp_config.h"
#include "board/board_api.h"
#include "core/settings/registry.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace quillmere;
using namespace quillmere::board;

struct Board {
    testing::TempConfigDir config;
    MusterStore musters{musterFilePath()};
    std::mutex musters_mutex;
    WardenStore wardens{boardFilePath()};
    BoardState state;
    SessionTable sessions{std::chrono::hours(1)};
    LoginLimiter limiter{5, std::chrono::minutes(15)};
    BoardApi api{state, musters, musters_mutex, wardens, sessions, limiter, "token", [] {}};
    std::string session = sessions.open({"ona", WardenRole::Warden});
};

Board& theBoard() {
    static Board* made = new Board;
    return *made;
}

// The next field of the input: up to a 0 byte.
std::string field(const std::uint8_t*& data, std::size_t& size) {
    std::string text;
    while (size > 0 && *data != 0) {
        text += static_cast<char>(*data);
        ++data;
        --size;
    }
    if (size > 0) {
        ++data;
        --size;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Board& b = theBoard();
    HttpQuery query;
    const std::string method = field(data, size);
    query.method = method.empty() ? "POST" : method;
    query.target = field(data, size);
    query.cookie = "qm_session=" + b.session + "; " + field(data, size);
    query.csrf = b.sessions.issueCsrf(b.session);
    query.body.assign(reinterpret_cast<const char*>(data), size);
    query.address = "127.0.0.1";
    const HttpAnswer answer = b.api.answer(query);
    if (answer.status < 200 || answer.status >= 500) {
        std::abort();
    }
    return 0;
}
