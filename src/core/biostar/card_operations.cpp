// Cards: the paged card list, finding one card by number, creating a card; Wiegand formats.

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/reply_rows.h"

#include <cstdint>
#include <string>

namespace quillmere {

namespace {

// Reads one row of a card page into `card`, member by member, as long as its "card_id" is
// `card_id` (a row with another number is left at its "card_id"; what it set before stays).
// True when the row is the card.
bool readCardRow(JsonValue row, std::string_view card_id, CardRecord& card) {
    bool found = false;
    for (const JsonMember& m : row.members()) {
        const JsonValue v = m.value;
        if (m.name == "card_id") {
            if (v.text() != card_id) {
                return false;
            }
            found = true;
            card.CardId = v.text();
        } else if (m.name == "id") {
            card.Id = v.text();
        } else if (m.name == "display_card_id") {
            card.DisplayCardId = v.text();
        } else if (m.name == "status") {
            card.Status = v.asInt32();
        } else if (m.name == "is_blocked") {
            card.IsBlocked = v.asBool();
        } else if (m.name == "is_assigned") {
            card.IsAssigned = v.asBool();
        } else if (m.name == "mobile_card") {
            card.MobileCard = v.asBool();
        } else if (m.name == "user_id") {
            for (const JsonMember& u : v.members()) {
                if (u.name == "user_id") {
                    card.UserId = u.value.text();
                } else if (u.name == "name") {
                    card.UserName = u.value.text();
                }
            }
        }
    }
    return found;
}

} // namespace

JsonValue BioStarClient::getCards(std::int32_t& total, std::int32_t offset, std::int32_t limit) {
    try {
        total = 0;
        const JsonValue reply = fetch(
            HttpMethod::Get,
            "cards?offset=" + std::to_string(offset) + "&limit=" + std::to_string(limit), nullptr);
        for (const JsonMember& member : reply.members()) {
            if (member.name != "CardCollection") {
                continue;
            }
            for (const JsonMember& field : member.value.members()) {
                if (field.name == "total") {
                    total = field.value.asInt32();
                }
            }
        }
        checkEnvelope(reply);
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

std::optional<JsonValue> BioStarClient::getCard(CardRecord& card, std::string_view card_id) {
    try {
        // 64 bits: stepping past the last page of a server that counts 2^31 - 1 cards stays
        // defined; a page is only asked for while offset < total, which fits 32 bits.
        std::int64_t offset = 0;
        while (true) {
            std::int32_t total = 0;
            const JsonValue reply = getCards(total, static_cast<std::int32_t>(offset), kCardPage);
            std::optional<JsonValue> found;
            forEachRow(reply, "CardCollection", [&](JsonValue row) {
                if (!found && readCardRow(row, card_id, card)) {
                    found = row;
                }
            });
            if (found) {
                return found;
            }
            offset += kCardPage;
            if (offset >= total) {
                return std::nullopt;
            }
        }
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::postCard(CardType card_type_id, std::uint8_t card_type_type,
                                  std::string_view card_id, std::string_view wiegand_format_id) {
    try {
        const std::string number = jsonEscape(card_id);
        const std::string body =
            "{\"CardCollection\": {\"rows\": [{\"card_type\": {\"id\":\"" +
            std::to_string(static_cast<unsigned>(card_type_id)) + "\",\"type\":\"" +
            std::to_string(static_cast<unsigned>(card_type_type)) + "\"}," + "\"card_id\":\"" +
            number + "\"," + "\"display_card_id\":\"" + number + "\"," + "\"idDel\":false," +
            "\"wiegand_format_id\": {\"id\":\"" + jsonEscape(wiegand_format_id) + "\"}" + "}]}" +
            "}";
        return call(HttpMethod::Post, "cards", &body);
    } catch (...) {
        raiseAgain();
    }
}

std::string BioStarClient::postCard(std::string& new_card_id, CardType card_type_id,
                                    std::uint8_t card_type_type, std::string_view card_id,
                                    std::string_view wiegand_format_id) {
    try {
        new_card_id.clear();
        const JsonValue reply = postCard(card_type_id, card_type_type, card_id, wiegand_format_id);
        if (reply.find("CardCollection") && reply.at("CardCollection.total").asInt32() > 0) {
            new_card_id = reply.at("CardCollection.rows").element(0).textAt("id");
        }
        return reply.jsonText();
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getWiegandFormats(WiegandFormatList& wiegandFormats) {
    try {
        const JsonValue reply = fetch(HttpMethod::Get, "cards/wiegand_formats", nullptr);
        forEachRow(reply, "WiegandFormatCollection", [&](JsonValue row) {
            wiegandFormats.wiegandFormat.push_back(std::make_unique<WiegandFormatRecord>());
            wiegandFormats.wiegandFormat.back()->load(row);
        });
        checkEnvelope(reply);
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
