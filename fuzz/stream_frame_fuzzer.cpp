// A frame of the server's event stream, read as the live runner reads it (streamedEvent): what
// device and moment it names, or nothing. Never raises.

#include "core/biostar/event_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    try {
        const auto event = quillmere::streamedEvent(frame);
        if (event && event->device_id.size() > frame.size()) {
            std::abort(); // a device id longer than the frame it came in
        }
    } catch (...) {
        std::abort(); // the runner's stream thread takes no exception from it
    }
    return 0;
}
