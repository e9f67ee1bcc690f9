#pragma once

// The BioStar 2 REST client: the session with the server (base URLs, login id, password, session
// id), the request cycle every call follows, the reply envelope, and the operations on events,
// event types, devices, users, cards, user groups, Wiegand formats and doors.
//
// Returned JSON. An operation that answers with the server's reply returns a JsonValue viewing
// the reply document this client holds; it stays valid until the next call on the same client
// (and while the client lives). Callers that need a reply beyond the next call copy what they
// need (toJson, or the records).
//
// A refusal. A reply whose envelope "Response": {"code", "message"} is not ok (its code is not
// "0", or it has none) raises Error of kind serverRefused that carries the server's code and
// message (Error::serverRefusal; refusalOf in core/base/error.h catches it); its message is
// refusalText of them unless an operation says otherwise. Where an operation reads a reply's data
// "whatever the envelope says", it reads them first and then raises the refusal; the others
// leave their lists and records as they were.
//
// Threads. One client is used by one thread at a time. Several clients may carry the same session
// (withSameSession) and run on different threads at once; each has its own connection and its
// own reply document.
//
// Secrets. The password and the session ids never appear in an error message: a message coming
// from the transport, the JSON reader or a record's reading is rid of them before it is raised.
//
// An expired session. A call made with the session of a stored connection (a Login stored the
// login id) that the server answers with HTTP 401 logs in once more with the stored connection
// and is repeated once; a second 401 fails with the server's message. Login and Logout are never
// repeated.
//
// A deadline. With setDeadline, no request of this client runs past that moment: each request's
// time is cut to what is left, and a call once the moment has come fails with the deadline's
// message.

#include "core/base/json.h"
#include "core/biostar/http_transport.h"
#include "core/biostar/records.h"
#include "core/biostar/user_records.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Reads an event search reply into `page`, with the checks, results and messages that parsing it
// into a JsonDocument, BioStarClient::checkEnvelope and reading its rows with EventRecord::load
// give: the whole text is checked first, then that it is an object, then the envelope (a refusal
// raises Error of kind serverRefused, the page's events empty); for an ok reply, an
// "EventCollection" that is not an object or "rows" that are not an array raise Error, and rows
// that do not load are counted. `page.reply` holds the text (with spare room for the reader's
// padding, or it is grown once).
void readEventReply(EventPage& page);
// The same, with an ok reply whose "EventCollection" is no list of events answered in
// `collection_fault` (the message the first form raises; empty for any other reply) instead of
// raised.
void readEventReply(EventPage& page, std::string& collection_fault);

class BioStarClient {
public:
    // A client without session. The options say how to reach and trust the server (CA file,
    // pinned key, timeouts); they hold for the client's whole life.
    explicit BioStarClient(TransportOptions options = {});
    ~BioStarClient();
    BioStarClient(BioStarClient&&) noexcept;
    BioStarClient& operator=(BioStarClient&&) noexcept;
    BioStarClient(const BioStarClient&) = delete;
    BioStarClient& operator=(const BioStarClient&) = delete;

    // A new, independent client with the same transport options and the same six session texts:
    // its calls use this client's session (no new login) over a connection of its own.
    BioStarClient withSameSession() const;
    // Takes over the six session texts of `other` (not its options or its reply).
    void copySessionFrom(const BioStarClient& other);

    const TransportOptions& transportOptions() const;

    using DeadlineClock = std::chrono::steady_clock;
    // No request runs past `deadline`; a call at or after it fails with Error(message). Kept by
    // withSameSession. nullopt: no deadline.
    void setDeadline(std::optional<DeadlineClock::time_point> deadline,
                     const std::string& message = {});
    void clearDeadline() { setDeadline(std::nullopt); }
    // Once `stop` is requested, a request under way is abandoned and every call raises Error of
    // kind cancelled "Cancelled". Kept by withSameSession. A default token: no stop.
    void setStop(const std::stop_token& stop) { stop_ = stop; }

    // Event rows of the last event search reply that could not be read (a required member
    // missing, a value that does not convert): they were left out of the list.
    std::size_t skippedRows() const { return skipped_rows_; }

    // The session, empty at creation.
    std::string bs_session_id;    // "bs-session-id" header of the last login reply
    std::string url;              // API base URL, ending in "/api/"
    std::string login_id;         // login id of the last Login
    std::string password;         // password of the last Login (for the third form)
    std::string bs_ta_session_id; // sent by taCall; nothing assigns it
    std::string url_ta;           // T&A base URL, ending in "/tna/"

    // --- Session ---------------------------------------------------------------------------
    // url = scheme://ip:port/api/, url_ta = scheme://ip:ta_port/tna/ (scheme "https"
    // when isHTTPS, else "http"), then the second form.
    JsonValue logIn(bool isHTTPS, std::string_view ip, std::string_view port,
                    std::string_view new_login_id, std::string_view new_password,
                    std::string_view ta_port);
    // Stores the four texts, then the third form; a refusal fails with "Invalid Login", of kind
    // authentication, carrying the server's code and message.
    JsonValue logIn(std::string_view new_url, std::string_view new_login_id,
                    std::string_view new_password, std::string_view new_ta_url);
    // POST url + "login" with the stored login id and password; bs_session_id takes the reply's
    // "bs-session-id" header (a refused login too).
    JsonValue logIn();
    // From now on the password is held for a login only: each login (a renewal after a 401
    // too) takes it from `source` when none is held, and wipes it when done. Kept by
    // withSameSession.
    void holdPasswordForLoginsOnly(std::function<std::string()> source);
    // POST url + "logout"; empties bs_session_id once the reply was read as a JSON object,
    // whatever its envelope says (and then raises a refusal).
    JsonValue logOut();

    // --- Generic calls (no envelope reading; the reply's JSON object as text) ----------------
    // A body given to Post or taCall is sent as it is when it is empty or one JSON object;
    // anything else raises Error before a request goes out.
    std::string Get(std::string_view target_url);
    std::string Post(std::string_view target_url, std::string_view request_body);
    // url_ta + path with the "bs-ta-session-id" header and request_body as a JSON body whatever the
    // method; the reply indented by 2 when indented, else compact.
    std::string taCall(std::string_view path, std::string_view request_body, HttpMethod method,
                       bool indented);

    // Reads the envelope "Response": {"code", "message"} of a reply (the first "Response" member;
    // within it, the first "code" and "message"): raises the refusal when it is not ok.
    static void checkEnvelope(JsonValue reply);

    // Sanitisers for user fields.
    // Each of . ' " | \ / * ? : and tab becomes one blank.
    static std::string allowedNameCharacters(std::string_view text);
    // Keeps only 0-9 and +.
    static std::string allowedPhoneCharacters(std::string_view text);
    // Removes each of + ' " | \ / * ? : and tab.
    static std::string allowedEmailCharacters(std::string_view text);

    // --- Events -----------------------------------------------------------------------------
    // POST events/search: at most limit events of device device_id whose event type is one of
    // event_types (the content of a JSON array of event-type codes, sent as given once
    // checkedEventTypeList has taken it; else Error), from read_from on (until
    // read_until when given; both ISO 8601, sent as UTC; no time condition when the from
    // text is empty), oldest first. Events are appended to event_records; a row that cannot be read
    // is left out and counted (skippedRows()). A reply whose "EventCollection" is not an object
    // or whose "rows" is not an array raises Error.
    JsonValue getEvents(EventRecords& event_records, std::string_view read_from,
                        std::string_view device_id, std::string_view event_types, int limit,
                        std::string_view read_until);
    // The same search for the events of any of the devices in `device_ids` (the device-list
    // condition holds them all, in the order given); with one device the request is the first
    // form's.
    JsonValue getEvents(EventRecords& event_records, std::string_view read_from,
                        const std::vector<std::string>& device_ids, std::string_view event_types,
                        int limit, std::string_view read_until);
    // The first two forms' search with the reply read straight into `page` (readEventReply):
    // the same request, the same errors and the same events, without a tree or a EventRecord
    // per row. The page's previous reply and events are dropped first.
    void getEventPunches(EventPage& page, std::string_view read_from,
                         const std::vector<std::string>& device_ids, std::string_view event_types,
                         int limit, std::string_view read_until);
    // Its first half: the request, with the reply's text left in `page.reply` for
    // readEventReply, which needs no client (so the connection may carry the next search while
    // this reply is read on another thread). Transport, status and session errors are raised
    // here; on one the page is cleared.
    void fetchEventPage(EventPage& page, std::string_view read_from,
                        const std::vector<std::string>& device_ids, std::string_view event_types,
                        int limit, std::string_view read_until);
    // POST events/search: at most 3000 events of device device_id between the two date-times
    // (sent as given), of the event types event_types (checked as by the first form), newest first
    // when descending. Rows are read as by the first form.
    JsonValue getEvents(EventRecords& event_records, std::string_view start, std::string_view end,
                        std::string_view device_id, std::string_view event_types, bool descending);
    // POST events/export; returns the exported file's URI ("File.uri"), empty when absent.
    // event_types / device_ids: JSON array contents (checked with checkedEventTypeList /
    // checkedIdList), or "all". An error's message (a refusal's too) is the request body built
    // so far, CR LF, and the error's own message.
    std::string getEventsExport(std::string_view start, std::string_view end,
                                std::string_view event_types, std::string_view device_ids,
                                int limit);

    // POST events/start: the server starts pushing this session's events on the event stream
    // (event_stream.h) opened with the same session.
    JsonValue startEvents();

    // --- Event types ------------------------------------------------------------------------
    // GET event_types.
    JsonValue getEventTypes();
    // GET event_types; appends each event type whose name contains one of the filter entries
    // (case-sensitive; an empty entry matches nothing). Refused: nothing appended.
    JsonValue getEventTypesList(EventTypeList& event_types, const std::vector<std::string>& filter);

    // --- Devices ----------------------------------------------------------------------------
    // GET devices (device_id empty) or devices/<device_id>/config.
    JsonValue getDevices(std::string_view device_id);
    // GET devices; appends the devices to devices.device when "DeviceCollection.total" > 0.
    // Refused: devices unchanged.
    JsonValue getDevicesList(DeviceList& devices);
    // GET devices/<device_id>/config; loads "Device" into device. Refused: device untouched.
    JsonValue getDevice(DeviceRecord& device, std::string_view device_id);
    // PUT devices/<device_id> with body as given, once checked to be one JSON object.
    JsonValue putDevice(std::string_view device_id, std::string_view body);

    // ========================================================================================
    // Users, cards, user groups, Wiegand formats and doors.
    //
    // Texts the client places between quotes in a body are JSON-escaped. Values that stand in a
    // body or URL as they are given are checked first, and refused with an Error when they are
    // not what they claim: a group id must be a JSON integer, a query text may hold only the
    // characters of a URL query, a whole body given as it is must be one JSON object. A user id
    // placed in a URL path is percent-encoded (and may not be empty); a value placed in a query
    // string is percent-encoded except the "+" that separates the ids of a list.
    // ========================================================================================

    // --- Users ------------------------------------------------------------------------------
    // POST v2/users/search: every user whose name or id holds search_text, by name.
    JsonValue getUsers(std::string_view search_text);
    // The same; appends the users of "UserCollection.rows" (no photo). Refused: nothing
    // appended.
    JsonValue getUsersList(UserList& users, std::string_view search_text);
    // GET users?limit=0&group_id=<group_id>[&order_by=<order_by>].
    JsonValue getUsers(std::int32_t group_id, std::string_view order_by);
    // The same; appends the users when "UserCollection.total" > 0. Refused: nothing appended. A
    // reading error's message is "1" followed by the error's own.
    JsonValue getUsersList(UserList& users, std::int32_t group_id, std::string_view order_by);
    // GET users?<parameters> (a ready-made query text).
    JsonValue getUsersParams(std::string_view parameters);
    // The same; appends the users when the reply has "UserCollection" with "total" > 0. Refused:
    // nothing appended. A reading error's message is the URL, CR LF, the reply, CR LF, the
    // error's own.
    JsonValue getUsersParamsList(UserList& users, std::string_view parameters);
    // GET users/<user_id>; loads "User" into usr, photo included (whatever the envelope says).
    JsonValue getUser(UserRecord& user, std::string_view user_id);
    // GET users/<user_id>; the JSON text of "User" (the envelope is not read). Without "User":
    // Error "ERROR: JSON->" followed by the reply.
    std::string getUser(std::string_view user_id);
    // GET setting/custom_fields; true when a field is named field_name (ASCII letters compared
    // without case), whose id then goes to field_id (untouched otherwise).
    bool assignedCustomUserField(std::string_view field_name, std::string& field_id);
    // GET setting/custom_fields; the names of the fields joined by ";".
    std::string customFieldNames();
    // POST users. Clamps dates before 2001 (start to 2001-01-01 00:00, expiry to 2001-01-01
    // 23:59) and sanitises the name, phone and e-mail of usr in place, then sends the user; an
    // e-mail of blanks only is left out. Once the reply came (refused or not), a given
    // request_description = "POST " + URL + CR LF + body. An error's message (a refusal's too) is
    // the body built so far, CR LF, the error's own.
    JsonValue addUser(UserRecord& user, std::string* request_description = nullptr);
    // DELETE users?id=<user_id> (ids of several users separated by "+").
    JsonValue deleteUser(std::string_view user_id);
    // PUT users/<usr.UserId> with the members whose flags are set. Clamps the dates into the
    // years 2001 to 2030 and sanitises the name, phone and e-mail of usr in place. An error's
    // message (a refusal's too) is the error's own, "[", the body, "]".
    JsonValue putUser(UserRecord& user, bool send_name, bool send_email, bool send_phone,
                      bool send_group, bool send_disabled, bool send_start, bool send_expiry,
                      bool send_title, bool send_department);
    // PUT users/<user_id> with one text member.
    JsonValue putUser(std::string_view user_id, std::string_view field, std::string_view value);
    // PUT users/<user_id> with body as given, once checked to be one JSON object.
    JsonValue putUser(std::string_view user_id, std::string_view body);

    // --- Cards ------------------------------------------------------------------------------
    // Cards per page that getCard asks for.
    static constexpr std::int32_t kCardPage = 200;
    // GET cards?offset=<offset>&limit=<limit>; total = "CardCollection.total" (0 when absent;
    // set whatever the envelope says).
    JsonValue getCards(std::int32_t& total, std::int32_t offset, std::int32_t limit);
    // Finds the card numbered card_id, kCardPage cards a page: the card's row, card holding it
    // then; nothing when no card matched. A page that is refused raises the refusal.
    std::optional<JsonValue> getCard(CardRecord& card, std::string_view card_id);
    // POST cards: one card of that type and number (sent as "card_id" and "display_card_id").
    JsonValue postCard(CardType card_type_id, std::uint8_t card_type_type, std::string_view card_id,
                       std::string_view wiegand_format_id);
    // The same; returns the reply's JSON text and sets new_card_id to the new card's record id
    // (left empty when the reply names none).
    std::string postCard(std::string& new_card_id, CardType card_type_id,
                         std::uint8_t card_type_type, std::string_view card_id,
                         std::string_view wiegand_format_id);
    // GET cards/wiegand_formats; appends the formats (whatever the envelope says).
    JsonValue getWiegandFormats(WiegandFormatList& wiegandFormats);

    // --- User groups ------------------------------------------------------------------------
    // POST v2/user_groups/search "{}"; appends the groups as id/name pairs (whatever the
    // envelope says).
    JsonValue getUserGroups(UserGroupList& userGroups);
    // GET user_groups; appends the groups with their parents (whatever the envelope says).
    JsonValue getUserGroupTree(GroupTree& userGroups);
    // POST user_groups: a group named group_name under the group parent_id (a JSON integer).
    JsonValue addUserGroups(std::string_view group_name, std::string_view parent_id);

    // --- Doors ------------------------------------------------------------------------------
    // POST v2/doors/search: up to 1000 doors, by name.
    JsonValue doorList();
    // The same; appends the doors ("id" and "name" required) when "DoorCollection.total" > 0,
    // whatever the envelope says.
    JsonValue doorList(IdNames& doors);
    // POST doors/open for one door.
    JsonValue openDoor(std::int32_t door_id);

private:
    enum class SessionHeader { None, Session, TaSession };
    enum class Renewal { OnExpiry, Never };

    // Sends one request with the Accept headers, the chosen session header and, with a body,
    // the JSON content type. Returns the reply when its status is below 300 or is 400 or 401
    // (those carry the server's envelope); any other status raises ProtocolError. A call with
    // the session of a stored connection answered 401 logs in again and is repeated once (unless
    // `renewal` is Never); a second 401 raises Error with the server's message.
    HttpReply exchange(HttpMethod method, std::string_view full_url, const std::string* json_body,
                       SessionHeader session_header, Renewal renewal = Renewal::OnExpiry);
    // One request of the exchange, within the deadline.
    HttpReply send(HttpMethod method, std::string_view full_url, const std::string* json_body,
                   SessionHeader session_header);
    // The server's message in a 401 reply.
    static std::string expiryMessage(const HttpReply& reply);
    // Parses the reply body (taken over, not copied) into this client's reply document, which
    // must be a JSON object; the previous document is dropped first, so a failed parse leaves
    // none behind.
    JsonValue takeReply(std::string&& body);
    // The common call: exchange, take the reply, check the envelope.
    JsonValue call(HttpMethod method, std::string_view relative_path, const std::string* json_body);
    // The message with the password and session ids masked.
    std::string withoutSecrets(std::string message) const;
    // The message of an error caught during a call, rid of secrets.
    std::string messageOf(const std::exception& error) const;
    // Re-raises the exception in flight as an Error with the same (secret-free) message, its kind
    // and the server's refusal it carries.
    [[noreturn]] void raiseAgain() const;
    // Raises `error` again with `message` in place of its own, keeping its kind (protocol for an
    // exception that is no Error) and the server's refusal it carries.
    [[noreturn]] static void raiseWithMessage(const std::exception& error,
                                              const std::string& message);

    // The request cycle without the envelope: exchange and take the reply (users, cards,
    // groups and doors read the envelope themselves, some after the data).
    JsonValue fetch(HttpMethod method, std::string_view relative_path,
                    const std::string* json_body);
    // POST events/search with `body`; the events of an ok reply are appended to event_records.
    // A refusal is raised.
    JsonValue searchEvents(EventRecords& event_records, const std::string& body);

    HttpTransport transport_;
    JsonDocument reply_;
    // The room of an event search reply already read, for the next reply to be received into.
    std::string reply_buffer_;
    std::optional<DeadlineClock::time_point> deadline_;
    std::string deadline_message_;
    std::stop_token stop_;
    // The session ids this client held before logging in again: still masked in messages.
    std::vector<std::string> earlier_session_ids_;
    std::function<std::string()> password_source_; // holdPasswordForLoginsOnly
    std::size_t skipped_rows_ = 0;
};

} // namespace quillmere
