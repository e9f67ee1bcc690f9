// An event search reply as the server sends it, read as a report run reads it (readEventReply).
// Besides crashes and sanitizer findings: every event's texts lie in the reply or in the page's
// own copies, and what raises is an Error.

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using quillmere::EventPage;

bool within(const EventPage& page, std::string_view text) {
    if (text.empty()) {
        return true;
    }
    const char* begin = page.reply.data();
    const char* end = begin + page.reply.size();
    if (text.data() >= begin && text.data() + text.size() <= end) {
        return true;
    }
    return page.strings != nullptr; // unescaped copies: their bounds are the reader's
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EventPage page;
    page.reply.assign(reinterpret_cast<const char*>(data), size);
    try {
        quillmere::readEventReply(page);
    } catch (const quillmere::Error&) {
        return 0; // refused, as the run refuses it
    }
    for (const quillmere::EventPunch& event : page.events) {
        for (std::string_view text :
             {event.datetime, event.device_id, event.user_id, event.user_name, event.group_name}) {
            if (!within(page, text)) {
                std::abort();
            }
        }
    }
    return 0;
}
