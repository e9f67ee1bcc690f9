#pragma once

// The JSON texts the simulated server sends. As on a real BioStar 2 server every scalar of a
// reply is a JSON string, booleans included, and every reply carries the envelope
// "Response":{"code","link","message"}.

#include "server_version.h"
#include "site.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::bs2sim {

inline constexpr std::string_view kSupportLink = "https://support.supremainc.com/en/support/home";

// `"key":"escaped value"`
void appendMember(std::string& out, std::string_view key, std::string_view value);
using Members = std::initializer_list<std::pair<std::string_view, std::string_view>>;
// `{"key":"value",…}`: an object of texts.
void appendObject(std::string& out, Members members);
// `"Response":{"code":"…","link":"…","message":"…"}`
void appendEnvelope(std::string& out, std::string_view code, std::string_view message);
// `{"Response":{…}}`: a reply that carries only the envelope.
std::string envelopeReply(std::string_view code, std::string_view message);

// One row of "DeviceCollection.rows", and the "Device" object of a device's configuration, with
// the T&A keys and the "total" of the profile's version.
void appendDevice(std::string& out, const Device& device, const ReplyProfile& profile = {});
std::string deviceListReply(const std::vector<Device>& devices, const ReplyProfile& profile = {});
std::string deviceReply(const Device& device, const ReplyProfile& profile = {});
std::string eventTypesReply(const std::vector<EventType>& types);

// Writes event rows fast: the parts that depend only on the device, the user or the event type
// are written once when the renderer is built and copied into every row.
// The profile decides whether rows carry "hint" and how "server_datetime" is written.
class EventRenderer {
public:
    explicit EventRenderer(const Site& site, const ReplyProfile& profile = {});
    void appendRow(std::string& out, const Event& event) const;
    // `{"EventCollection":{"rows":[…]},"Response":{…}}` for the given positions in site.events.
    std::string reply(const std::vector<uint32_t>& positions) const;

private:
    const Site& site_;
    ReplyProfile profile_;
    std::vector<std::string> device_part_; // "device_id", "event_type_id" comes between
    std::vector<std::string> device_tail_; // "is_dst", "timezone", …
    std::vector<std::string> door_part_;
    std::vector<std::string> user_part_; // "user_id" and "user_group_id"
};

} // namespace quillmere::bs2sim
