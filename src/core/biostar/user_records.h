#pragma once

// The records of BioStar 2 users, their cards and custom fields, user groups (flat and with their
// place in the group tree) and Wiegand card formats. Each reads itself from one JSON object of a
// reply with Load; a failing Load raises Error and leaves the record partly filled.

#include "core/base/json.h"
#include "core/base/time.h"
#include "core/biostar/records.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// An owning list of id/name pairs (user groups, doors).
using IdNames = std::vector<std::unique_ptr<IdName>>;

// A user's name: at most 48 characters, whatever is assigned. A character is one Unicode code
// point of the UTF-8 text, so a multi-byte sequence is never cut (bytes that do not start a
// sequence stay with the character before them).
class UserNameText {
public:
    static constexpr std::size_t kMaxCharacters = 48;

    UserNameText() = default;
    explicit UserNameText(std::string_view text) { *this = text; }
    UserNameText& operator=(std::string_view text);

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    bool empty() const { return text_.empty(); }

    friend bool operator==(const UserNameText& a, std::string_view b) { return a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const UserNameText& name) {
        return out << name.text_;
    }

    // The first `max_characters` code points of a UTF-8 text.
    static std::string_view firstCharacters(std::string_view text, std::size_t max_characters);

private:
    std::string text_;
};

// Card types, by the numeric id the server gives them.
enum class CardType : std::uint8_t {
    CardId_CSN,
    CardId_WIEGAND,
    CardId_SECURE,
    CardId_ACCESS,
    CardId_CSN_MOBILE,
    CardId_WIEGAND_MOBILE,
    CardId_QR,
    CardId_Biostar_X_QR,
    CardId_Custom_Smart_Card,
};

// One card.
class CardRecord {
public:
    std::string Id;     // the server's record id
    std::string CardId; // the card number
    std::string DisplayCardId;
    std::int32_t Status = 0;
    bool IsBlocked = false;
    bool IsAssigned = false;
    bool MobileCard = false;
    std::string UserId; // the card's holder
    std::string UserName;
    CardType TypeId = CardType::CardId_CSN; // "card_type.id"
    std::string TypeName;
    std::uint8_t TypeType = 0; // "card_type.type"
};

// One BioStar 2 user.
class UserRecord {
public:
    std::string UserId;
    UserNameText Name; // at most 48 characters
    std::string Disabled = "false";
    std::int32_t CardCount = 0;
    std::int32_t QrCount = 0;
    std::int32_t MobileCount = 0;
    std::int32_t FaceCount = 0;
    std::int32_t VisualFaceCount = 0;
    std::int32_t FingerprintTemplateCount = 0;
    std::int32_t LastModified = 0;
    std::string Email;
    std::string PhoneNumber;
    std::string PasswordExist; // the server's text as sent
    std::string PhotoExist;
    std::string Photo;
    std::string PinExist;
    Moment StartDatetime{}; // UTC
    Moment ExpiryDatetime{};
    bool Expired = false;
    std::string UserTitle;
    std::string Department;
    IdName UserGroup;
    // Custom fields: SecondId = the field's id, Id = its name, Name = the user's value.
    IdNames CustomFields;
    std::vector<std::unique_ptr<CardRecord>> Cards;

    // Walks the members of one user object in order (card, QR and mobile counts start at 0):
    // the scalars, "user_group_id" {id, name}, "user_custom_fields" (fields with a name),
    // "cards" (elements with an "id"; the flags are true only for the exact text "true"), and
    // "photo" only when load_photo. Date-times are ISO 8601 or milliseconds since 1970.
    void load(JsonValue json, bool load_photo);

    // Appends a custom field: Id = name, SecondId = id, Name = item.
    void addCustomField(std::string_view name, std::string_view id, std::string_view item);
    // True when the first field whose SecondId is wanted.SecondId holds the value wanted.Name.
    bool hasCustomField(const IdName& wanted) const;
    // The value of the first field whose SecondId is `id`; empty when there is none.
    std::string findCustomFieldItem(std::string_view id) const;
};

class UserList {
public:
    std::vector<std::unique_ptr<UserRecord>> user;
    std::string message;     // not filled by any operation
    std::string status_code; // not filled by any operation
    std::int32_t total = 0;  // not filled by any operation

    // Index of the first user with that id; -1 when none.
    int find(std::string_view UserId) const;
};

// A user date-time as the server sends it: ISO 8601 (no zone designator: UTC), else a signed
// 64-bit count of milliseconds since 1970-01-01T00:00:00Z, whole seconds kept. Raises Error for
// any other text.
Moment userDatetime(std::string_view text);

class UserGroupList {
public:
    IdNames userGroup;
    std::string message;     // not filled by any operation
    std::string status_code; // not filled by any operation

    // Id of the first group named exactly group_name; empty when none.
    std::string findId(std::string_view group_name) const;
};

// One user group with its place in the group tree.
class GroupInTree {
public:
    std::string Id;
    std::string Name;
    std::string ParentId;
    std::string ParentName;
    std::int32_t Depth = 0;

    // "id" and "name" when present; with "depth": the depth and the parent ("parent_id.id" and
    // its required "parent_id.name"), or, without "parent_id", the group itself as its parent
    // (ParentName unchanged). Without "depth" the parent fields are not touched.
    void load(JsonValue json);
};

class GroupTree {
public:
    std::vector<std::unique_ptr<GroupInTree>> userGroup;
    std::string message;     // not filled by any operation
    std::string status_code; // not filled by any operation

    std::string findId(std::string_view group_name) const;
};

// One Wiegand card format.
class WiegandFormatRecord {
public:
    std::string Id;
    std::string Name;
    std::string Description;
    std::int32_t Length = 0; // bits

    // "id", "name", "description" and "length" (integer), each when present.
    void load(JsonValue json);
};

class WiegandFormatList {
public:
    std::vector<std::unique_ptr<WiegandFormatRecord>> wiegandFormat;
    std::string message;     // not filled by any operation
    std::string status_code; // not filled by any operation
};

} // namespace quillmere
