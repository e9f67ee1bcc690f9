#include "core/biostar/user_records.h"

#include "core/base/error.h"

#include <chrono>
#include <limits>
#include <optional>

namespace quillmere {

namespace {

// An integer conversion whose failure leaves the field as it was; values outside the field's
// 8 bits count as a failed conversion.
std::optional<std::uint8_t> tryToUint8(std::string_view text) {
    const std::optional<std::int32_t> value = tryToInt32(text);
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint8_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

// One element of a user's "cards": "id" is required of the caller.
void loadUserCard(JsonValue element, CardRecord& card) {
    card.Id = element.at("id").text();
    if (auto v = element.findText("card_id")) {
        card.CardId = *v;
    }
    if (auto v = element.findText("display_card_id")) {
        card.DisplayCardId = *v;
    }
    if (auto v = element.find("status")) {
        card.Status = v->asInt32();
    }
    // Only the exact text "true" sets these flags.
    if (auto v = element.findText("is_blocked")) {
        card.IsBlocked = *v == "true";
    }
    if (auto v = element.findText("is_assigned")) {
        card.IsAssigned = *v == "true";
    }
    if (auto v = element.findText("mobile_card")) {
        card.MobileCard = *v == "true";
    }
    if (auto v = element.findText("card_type.id")) {
        if (auto id = tryToUint8(*v)) {
            card.TypeId = static_cast<CardType>(*id);
        }
    }
    if (auto v = element.findText("card_type.name")) {
        card.TypeName = *v;
    }
    if (auto v = element.findText("card_type.type")) {
        if (auto type = tryToUint8(*v)) {
            card.TypeType = *type;
        }
    }
}

template <typename Group>
std::string findGroupId(const std::vector<std::unique_ptr<Group>>& groups,
                        std::string_view group_name) {
    for (const auto& group : groups) {
        if (group->Name == group_name) {
            return group->Id;
        }
    }
    return {};
}

} // namespace

std::string_view UserNameText::firstCharacters(std::string_view text, std::size_t max_characters) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool starts_character = (byte & 0xC0) != 0x80;
        if (starts_character && characters++ == max_characters) {
            return text.substr(0, i);
        }
    }
    return text;
}

UserNameText& UserNameText::operator=(std::string_view text) {
    text_ = firstCharacters(text, kMaxCharacters);
    return *this;
}

Moment userDatetime(std::string_view text) {
    if (std::optional<Moment> moment = tryParseIso8601(text)) {
        return *moment;
    }
    const std::optional<std::int64_t> ms = tryToInt64(text);
    if (!ms) {
        throw Error(ErrorKind::protocol,
                    "'" + std::string(text) +
                        "' is neither an ISO 8601 date and time nor milliseconds since 1970");
    }
    // Beyond the four-digit years a date-time is written with, the calendar arithmetic would
    // overflow 64 bits.
    static const Moment first = fromUtcParts({0, 1, 1, 0, 0, 0, 0});
    static const Moment last = fromUtcParts({9999, 12, 31, 23, 59, 59, 999});
    const Moment moment(std::chrono::seconds(*ms / 1000));
    if (moment < first || moment > last) {
        throw Error(ErrorKind::protocol,
                    "'" + std::string(text) +
                        "' milliseconds since 1970 fall outside the years 0 to 9999");
    }
    return moment;
}

void UserRecord::load(JsonValue json, bool load_photo) {
    CardCount = 0;
    QrCount = 0;
    MobileCount = 0;
    for (const JsonMember& m : json.members()) {
        const std::string_view name = m.name;
        const JsonValue v = m.value;
        if (name == "user_id") {
            UserId = boundedText(v.text(), "user_id");
        } else if (name == "name") {
            Name = boundedText(v.text(), "name");
        } else if (name == "disabled") {
            Disabled = v.text();
        } else if (name == "card_count") {
            CardCount = v.asInt32();
        } else if (name == "qr_count") {
            QrCount = v.asInt32();
        } else if (name == "mobile_count") {
            MobileCount = v.asInt32();
        } else if (name == "face_count") {
            FaceCount = v.asInt32();
        } else if (name == "visual_face_count") {
            VisualFaceCount = v.asInt32();
        } else if (name == "fingerprint_template_count") {
            FingerprintTemplateCount = v.asInt32();
        } else if (name == "last_modified") {
            LastModified = v.asInt32();
        } else if (name == "email") {
            Email = v.text();
        } else if (name == "phone") {
            PhoneNumber = v.text();
        } else if (name == "password_exists") {
            PasswordExist = v.text();
        } else if (name == "photo_exists") {
            PhotoExist = v.text();
        } else if (name == "pin_exists") {
            PinExist = v.text();
        } else if (name == "start_datetime") {
            StartDatetime = userDatetime(v.text());
        } else if (name == "expiry_datetime") {
            ExpiryDatetime = userDatetime(v.text());
        } else if (name == "expired") {
            Expired = v.asBool();
        } else if (name == "user_title") {
            UserTitle = v.text();
        } else if (name == "department") {
            Department = boundedText(v.text(), "department");
        } else if (name == "photo") {
            if (load_photo) {
                Photo = v.text();
            }
        } else if (name == "user_group_id") {
            for (const JsonMember& g : v.members()) {
                if (g.name == "id") {
                    UserGroup.Id = boundedText(g.value.text(), "user_group_id.id");
                } else if (g.name == "name") {
                    UserGroup.Name = boundedText(g.value.text(), "user_group_id.name");
                }
            }
        } else if (name == "user_custom_fields") {
            for (const JsonValue element : v.elements()) {
                std::string field_id, field_name, item;
                for (const JsonMember& f : element.members()) {
                    if (f.name == "item") {
                        item = f.value.text();
                    } else if (f.name == "custom_field") {
                        for (const JsonMember& c : f.value.members()) {
                            if (c.name == "id") {
                                field_id = c.value.text();
                            } else if (c.name == "name") {
                                field_name = c.value.text();
                            }
                        }
                    }
                }
                if (!field_name.empty()) {
                    addCustomField(field_name, field_id, item);
                }
            }
        } else if (name == "cards") {
            for (const JsonValue element : v.elements()) {
                if (!element.find("id")) {
                    continue;
                }
                auto card = std::make_unique<CardRecord>();
                loadUserCard(element, *card);
                Cards.push_back(std::move(card));
            }
        }
    }
}

void UserRecord::addCustomField(std::string_view name, std::string_view id, std::string_view item) {
    auto field = std::make_unique<IdName>();
    field->Id = name;
    field->SecondId = id;
    field->Name = item;
    CustomFields.push_back(std::move(field));
}

bool UserRecord::hasCustomField(const IdName& wanted) const {
    for (const auto& field : CustomFields) {
        if (field->SecondId == wanted.SecondId) {
            return field->Name == wanted.Name;
        }
    }
    return false;
}

std::string UserRecord::findCustomFieldItem(std::string_view id) const {
    for (const auto& field : CustomFields) {
        if (field->SecondId == id) {
            return field->Name;
        }
    }
    return {};
}

int UserList::find(std::string_view UserId) const {
    for (std::size_t i = 0; i < user.size(); ++i) {
        if (user[i]->UserId == UserId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string UserGroupList::findId(std::string_view group_name) const {
    return findGroupId(userGroup, group_name);
}

std::string GroupTree::findId(std::string_view group_name) const {
    return findGroupId(userGroup, group_name);
}

void GroupInTree::load(JsonValue json) {
    if (auto id = json.find("id")) {
        Id = id->text();
    }
    if (auto name = json.find("name")) {
        Name = name->text();
    }
    const std::optional<JsonValue> depth = json.find("depth");
    if (!depth) {
        return;
    }
    Depth = depth->asInt32();
    if (auto parent = json.findText("parent_id.id")) {
        ParentId = *parent;
        ParentName = json.textAt("parent_id.name");
    } else {
        // A root group is its own parent.
        ParentId = Id;
    }
}

void WiegandFormatRecord::load(JsonValue json) {
    if (auto v = json.find("id")) {
        Id = v->text();
    }
    if (auto v = json.find("name")) {
        Name = v->text();
    }
    if (auto v = json.find("description")) {
        Description = v->text();
    }
    if (auto v = json.find("length")) {
        Length = v->asInt32();
    }
}

} // namespace quillmere
