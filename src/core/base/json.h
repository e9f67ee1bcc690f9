#pragma once

// JSON reading and writing.
//
// Reading: JsonDocument::parse builds, in one pass over the text, a compact read-only tree that
// keeps what the BioStar 2 readers need and a generic DOM would lose: member order, duplicate
// members, the literal text of every number ("1.50" stays "1.50", an integer beyond 64 bits stays
// as written) and the exact text of every object and array as it was received. A JsonValue is a
// one-pointer view into its document; it is valid while the document lives (moving the document
// keeps its views valid).
//
// Writing: JsonWriter builds compact or 2-space-indented text; toJson re-serialises a parsed value.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

enum class JsonType : std::uint8_t { Null, Boolean, Number, String, Object, Array };

namespace detail {
// One value of a parsed document. The nodes of a document are stored in document order (a value
// is followed by its descendants), so the next sibling of a node is `span` nodes further on.
// 32 bytes: the type shares a word with the span.
struct JsonNode {
    const char* text;      // see JsonValue::text()
    const char* key;       // member name (unescaped) when the parent is an object, else nullptr
    std::uint32_t textLen; //
    std::uint32_t keyLen;  //
    std::uint32_t spanType; // (nodes in this subtree, this one included) << 3 | type
    std::uint32_t count;   // members of an object, elements of an array, 0 for a scalar

    static constexpr std::uint32_t kMaxSpan = (std::uint32_t{1} << 29) - 1;
    std::uint32_t span() const { return spanType >> 3; }
    JsonType type() const { return static_cast<JsonType>(spanType & 7U); }
    static constexpr std::uint32_t packed(std::uint32_t span, JsonType type) {
        return span << 3 | static_cast<std::uint32_t>(type);
    }
};
static_assert(sizeof(JsonNode) == 32);
// The root of a document that holds no parsed text: an empty object, "{}".
extern const JsonNode emptyObjectNode;
} // namespace detail

class JsonValue;
struct JsonMember;
template <typename Item> class JsonRange;

// The conversions of the reading conventions. They raise Error with a message naming the text.
// Integer: an optional sign and decimal digits only, within the target's range; anything else
// ("", " 1", "1.0", "12abc", "0x10", out of range) fails with "'<text>' is not a valid integer
// value". Boolean: a JSON-style number (zero -> false, any other value -> true) or the words
// "true"/"false" in any letter case; anything else fails with "'<text>' is not a valid boolean
// value".
std::int32_t toInt32(std::string_view text);
std::int64_t toInt64(std::string_view text);
bool toBool(std::string_view text);
// Non-throwing forms; nullopt where the throwing form would fail.
std::optional<std::int32_t> tryToInt32(std::string_view text);
std::optional<std::int64_t> tryToInt64(std::string_view text);

// A view of one value of a JsonDocument. Cheap to copy (one pointer).
class JsonValue {
public:
    explicit JsonValue(const detail::JsonNode* node) : node_(node) {}

    JsonType type() const { return node_->type(); }
    bool isNull() const { return type() == JsonType::Null; }
    bool isBool() const { return type() == JsonType::Boolean; }
    bool isNumber() const { return type() == JsonType::Number; }
    bool isString() const { return type() == JsonType::String; }
    bool isObject() const { return type() == JsonType::Object; }
    bool isArray() const { return type() == JsonType::Array; }

    // The text of the value: a string's content (unescaped), a number's literal text, "true" or
    // "false", "null", and for an object or array its JSON text exactly as received (the same
    // as jsonText()). The view lives as long as the document.
    std::string_view text() const { return {node_->text, node_->textLen}; }
    std::string str() const { return std::string(text()); }

    // The JSON text of the value: for an object, array, number, boolean or null the text exactly
    // as received (without surrounding blanks); for a string its content escaped with jsonEscape
    // between double quotes (equivalent JSON; escapes such as "\/" or "\u00e9" are not kept).
    std::string jsonText() const;

    // Number of members (object) or elements (array); 0 for a scalar.
    std::size_t size() const { return node_->count; }

    // The first member called `name` (names compare exactly); nullopt when there is none or this
    // is not an object.
    std::optional<JsonValue> find(std::string_view name) const;
    // A key path: member names separated by "." ("timezone.hour"); nullopt when any step is
    // missing or is not an object. An empty path names this value.
    std::optional<JsonValue> findPath(std::string_view path) const;
    // As findPath, but a missing member raises Error("Value '<path>' not found").
    JsonValue at(std::string_view path) const;
    // Element `index` of an array (walks the elements before it); raises Error when out of
    // range or not an array.
    JsonValue element(std::size_t index) const;

    // Convenience reads of the reading conventions, all by key path.
    // The text of a required member (Error "Value '<path>' not found" when missing).
    std::string textAt(std::string_view path) const { return at(path).str(); }
    // The text of an optional member.
    std::optional<std::string_view> findText(std::string_view path) const;
    // Conversions of this value's text (see toInt32, toInt64, toBool).
    std::int32_t asInt32() const { return toInt32(text()); }
    std::int64_t asInt64() const { return toInt64(text()); }
    bool asBool() const { return toBool(text()); }

    // Iteration over the (name, value) pairs of an object in document order, duplicates
    // included; over the elements of an array. Empty for a scalar (and members() for an array).
    JsonRange<JsonMember> members() const;
    JsonRange<JsonValue> elements() const;

    const detail::JsonNode* node() const { return node_; }
    friend bool operator==(JsonValue a, JsonValue b) { return a.node_ == b.node_; }

private:
    const detail::JsonNode* node_;
};

// One (name, value) pair of an object.
struct JsonMember {
    std::string_view name;
    JsonValue value;
};

namespace detail {
template <typename Item> Item itemAt(const JsonNode* node);
template <> inline JsonValue itemAt<JsonValue>(const JsonNode* node) {
    return JsonValue(node);
}
template <> inline JsonMember itemAt<JsonMember>(const JsonNode* node) {
    return {std::string_view(node->key, node->keyLen), JsonValue(node)};
}
} // namespace detail

// The children of one object or array, in document order.
template <typename Item> class JsonRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;
        iterator() = default;
        explicit iterator(const detail::JsonNode* node) : node_(node) {}
        Item operator*() const { return detail::itemAt<Item>(node_); }
        iterator& operator++() {
            node_ += node_->span();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(iterator a, iterator b) { return a.node_ == b.node_; }

    private:
        const detail::JsonNode* node_ = nullptr;
    };
    JsonRange(const detail::JsonNode* first, const detail::JsonNode* last)
        : first_(first), last_(last) {}
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(last_); }
    bool empty() const { return first_ == last_; }

private:
    const detail::JsonNode* first_;
    const detail::JsonNode* last_;
};

inline JsonRange<JsonMember> JsonValue::members() const {
    const detail::JsonNode* first = node_ + 1;
    const detail::JsonNode* last = isObject() ? node_ + node_->span() : first;
    return {first, last};
}

inline JsonRange<JsonValue> JsonValue::elements() const {
    const detail::JsonNode* first = node_ + 1;
    const detail::JsonNode* last = isArray() ? node_ + node_->span() : first;
    return {first, last};
}

// The bytes past the end of a text that the reader reads (and that must be in the buffer): a
// text received into a std::string with at least this much spare capacity is parsed in place.
inline constexpr std::size_t kJsonPadding = 64;

// A parsed JSON text. Owns its storage; move-only and cheap to move; views (JsonValue,
// string_views from text()) stay valid across moves and until the document is destroyed or
// assigned.
class JsonDocument {
public:
    // An empty object, "{}". Its root (and the root of a moved-from document) views one shared,
    // immutable node that stays valid for the whole program.
    JsonDocument();
    JsonDocument(JsonDocument&&) noexcept;
    JsonDocument& operator=(JsonDocument&&) noexcept;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;
    ~JsonDocument();

    // Parses any JSON text (object, array or scalar at the top) and keeps a copy of it. The
    // whole text is validated: malformed JSON (trailing content, invalid UTF-8, nesting deeper
    // than 1000 levels included) raises Error with simdjson's message for the fault. Numbers are
    // checked against the JSON grammar but not converted, so any size is accepted. A UTF-8 byte
    // order mark before the value is skipped, as RFC 8259 lets a reader do.
    static JsonDocument parse(std::string_view text);
    // The same, keeping `text` itself instead of a copy; when its spare capacity is at least
    // kJsonPadding the text is parsed where it lies, else it is moved once to a larger buffer.
    static JsonDocument parse(std::string&& text);
    static JsonDocument parse(const char* text) { return parse(std::string_view(text)); }

    JsonValue root() const {
        return JsonValue(nodes_.empty() ? &detail::emptyObjectNode : nodes_.data());
    }

    // Shortcuts to root().
    JsonType type() const { return root().type(); }
    bool isObject() const { return root().isObject(); }
    std::optional<JsonValue> find(std::string_view name) const { return root().find(name); }
    std::optional<JsonValue> findPath(std::string_view path) const { return root().findPath(path); }
    JsonValue at(std::string_view path) const { return root().at(path); }
    std::optional<std::string_view> findText(std::string_view path) const {
        return root().findText(path);
    }

private:
    friend class JsonDocumentBuilder;
    std::unique_ptr<std::string> input_; // the text; the parser's padding in its spare capacity
    std::unique_ptr<char[]> strings_; // unescaped strings and names that held escapes
    std::vector<detail::JsonNode> nodes_;
};

// A reader of a JSON text that keeps only some of its values: told of every value in document
// order, without a tree. `name` is the value's member name when its parent is an object, and
// empty in an array or at the top. The views are valid while the text (and the string area
// readJson was given) live.
class JsonReader {
public:
    virtual ~JsonReader() = default;
    // A string (its content, unescaped), number (literal text), boolean or null.
    virtual void value(std::string_view name, JsonType type, std::string_view text) = 0;
    // An object or array begins; its members or elements follow, then close.
    virtual void open(std::string_view name, JsonType type) = 0;
    // The object or array opened last ends: its JSON text exactly as received, and how many
    // members or elements it had.
    virtual void close(std::string_view text, std::size_t count) = 0;
};

// Reads `text` into `reader` with exactly the checks and messages of JsonDocument::parse (the
// text is refused, with Error, at the first fault, though the reader has been told of what came
// before it). The text is parsed in place: its spare capacity is grown to kJsonPadding first
// when it is short of that. Unescaped strings and names are kept in `strings`, allocated when
// the first is met.
void readJson(std::string& text, JsonReader& reader, std::unique_ptr<char[]>& strings);

// Writes JSON text: compact (indent 0) or indented by `indent` blanks per level, with one
// member or element per line and ": " between name and value, e.g.
//   {
//     "a": 1,
//     "b": []
//   }
// Strings are escaped with jsonEscape. The writer does not check that calls are balanced.
class JsonWriter {
public:
    explicit JsonWriter(int indent = 0) : indent_(indent) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The name of the next member (inside an object).
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text); // a JSON string
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonWriter& value(bool flag);
    JsonWriter& value(int number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(long number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(long long number);
    JsonWriter& value(unsigned number) { return value(static_cast<unsigned long long>(number)); }
    JsonWriter& value(unsigned long number) {
        return value(static_cast<unsigned long long>(number));
    }
    JsonWriter& value(unsigned long long number);
    JsonWriter& null();
    // A parsed value, written again (re-indented to this writer's style; number literals kept).
    JsonWriter& value(JsonValue parsed);
    // A ready-made JSON fragment (a number literal, a prebuilt object...), inserted as it is.
    JsonWriter& raw(std::string_view json);

    // key(name).value(v) in one call.
    template <typename T> JsonWriter& member(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void beforeValue();
    void newline();
    void close(char bracket);

    std::string out_;
    int indent_;
    int depth_ = 0;
    bool first_ = true;     // no element written yet at the current level
    bool afterKey_ = false; // a member name has just been written
};

// A parsed value as JSON text: compact when indent is 0, else indented (see JsonWriter).
std::string toJson(JsonValue value, int indent = 0);

// The simdjson kernels JsonDocument::parse runs: `structure` finds the structural characters and
// is chosen at run time for this CPU ("haswell", "westmere", ...); `values` walks them and reads
// strings and numbers, and is the one the program was built for ("fallback" for a build that
// runs on any x86-64).
struct JsonKernels {
    std::string structure;
    std::string structure_description; // simdjson's words for it ("Intel/AMD AVX2")
    std::string values;
};
JsonKernels jsonKernels();

} // namespace quillmere
