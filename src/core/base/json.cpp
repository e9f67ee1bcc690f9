#include "core/base/json.h"

#include "core/base/json_text.h"

#include "core/base/error.h"
#include "core/base/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <simdjson.h>


namespace quillmere {

namespace detail {
const JsonNode emptyObjectNode{"{}", nullptr, 2, 0, JsonNode::packed(1, JsonType::Object), 0};
} // namespace detail

namespace {

namespace od = simdjson::ondemand;

static_assert(kJsonPadding == simdjson::SIMDJSON_PADDING);

[[noreturn]] void failJson(simdjson::error_code code) {
    throw Error(ErrorKind::protocol, simdjson::error_message(code));
}

void check(simdjson::error_code code) {
    if (code != simdjson::SUCCESS) {
        failJson(code);
    }
}

// The scanning of tokens the walker shares with the event reply reader.
using json_text::classify;
using json_text::isJsonBlank;
using json_text::isJsonNumber;
using json_text::scanNumber;
using json_text::StringContent;
using json_text::trimTrailingBlanks;
using json_text::withoutByteOrderMark;

std::string_view rawToken(od::value& v) {
    return v.raw_json_token();
}

std::string_view rawToken(od::document& d) {
    std::string_view token;
    check(d.raw_json_token().get(token));
    return token;
}

// At least the number of values of a JSON text: its commas and opening brackets, plus one.
std::size_t nodeBound(std::string_view text) {
    std::size_t n = 1;
    for (const char c : text) {
        n += static_cast<std::size_t>(c == ',' || c == '{' || c == '[');
    }
    return n;
}

std::uint32_t narrow(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        failJson(simdjson::CAPACITY);
    }
    return static_cast<std::uint32_t>(n);
}

// Walks a JSON text in one pass of simdjson's On-Demand API and tells a sink of every value in
// document order: begin (its member name, if any), then scalar or finish. Every check of the
// text is made here, whatever the sink keeps, so a document and a stream reader refuse the same
// texts with the same messages. Strings and member names without escapes are views into the
// text; those with escapes are unescaped by simdjson and copied into `strings` (allocated on
// first use, never larger than the text).
template <typename Sink> class JsonWalker {
public:
    JsonWalker(Sink& sink, const char* input, std::size_t length,
               std::unique_ptr<char[]>& strings)
        : sink_(sink), input_(input), length_(length), strings_(strings) {}

    // Deeper nesting is refused: the walker recurses per level, and simdjson's On-Demand
    // iterator keeps one slot per level up to its parser's maximum depth (1024) without checking
    // it in optimised builds.
    static constexpr int maxDepth = 1000;

    template <typename V>
    const char* walk(V& v, const char* key, std::uint32_t keyLen, int depth = 0) {
        if (depth >= maxDepth) {
            failJson(simdjson::DEPTH_ERROR);
        }
        od::json_type type;
        check(v.type().get(type));
        const std::size_t first = values_++;
        const auto token_id = sink_.begin(key, keyLen);
        std::string_view token = rawToken(v);
        const char* end = nullptr;
        switch (type) {
        case od::json_type::object: {
            od::object object;
            check(v.get_object().get(object));
            sink_.open(token_id, JsonType::Object);
            const char* at = token.data() + 1;
            char separator = '\0';
            std::uint32_t count = 0;
            for (auto member : object) {
                check(member.error());
                od::field& field = member.value_unsafe();
                const char* name = field.key().raw(); // just after the opening quote
                expectBetween(at, separator, name - 1);
                auto [kept, keptLen] = memberName(field, name);
                at = walk(field.value(), kept, keptLen, depth + 1);
                separator = ',';
                ++count;
            }
            end = closing(at, '}');
            finish(token_id, first, JsonType::Object, token.data(), end, count);
            break;
        }
        case od::json_type::array: {
            od::array array;
            check(v.get_array().get(array));
            sink_.open(token_id, JsonType::Array);
            const char* at = token.data() + 1;
            char separator = '\0';
            std::uint32_t count = 0;
            for (auto element : array) {
                check(element.error());
                od::value& value = element.value_unsafe();
                expectBetween(at, separator, value.raw_json_token().data());
                at = walk(value, nullptr, 0, depth + 1);
                separator = ',';
                ++count;
            }
            end = closing(at, ']');
            finish(token_id, first, JsonType::Array, token.data(), end, count);
            break;
        }
        case od::json_type::string: {
            token = trimTrailingBlanks(token);
            if (token.size() < 2 || token.back() != '"') {
                failJson(simdjson::STRING_ERROR);
            }
            std::string_view content = token.substr(1, token.size() - 2);
            const StringContent kind = classify(content);
            if (kind == StringContent::Broken) {
                failJson(simdjson::STRING_ERROR);
            }
            if (kind == StringContent::Escaped) {
                std::string_view unescaped;
                check(v.get_string().get(unescaped));
                content = keep(unescaped);
            }
            scalar(token_id, JsonType::String, content);
            end = token.data() + token.size();
            break;
        }
        case od::json_type::number:
            token = trimTrailingBlanks(token);
            if (!isJsonNumber(token)) {
                failJson(simdjson::NUMBER_ERROR);
            }
            scalar(token_id, JsonType::Number, token);
            end = token.data() + token.size();
            break;
        case od::json_type::boolean:
            token = trimTrailingBlanks(token);
            if (token != "true" && token != "false") {
                failJson(token.front() == 't' ? simdjson::T_ATOM_ERROR : simdjson::F_ATOM_ERROR);
            }
            scalar(token_id, JsonType::Boolean, token);
            end = token.data() + token.size();
            break;
        case od::json_type::null:
            token = trimTrailingBlanks(token);
            if (token != "null") {
                failJson(simdjson::N_ATOM_ERROR);
            }
            scalar(token_id, JsonType::Null, token);
            end = token.data() + token.size();
            break;
        }
        return end;
    }

    // The whole text: blanks, one value, blanks.
    void walkRoot(od::document& parsed) {
        expectBetween(input_, '\0', rawToken(parsed).data());
        const char* end = skipBlanks(walk(parsed, nullptr, 0));
        if (end != input_ + length_) {
            failJson(simdjson::TRAILING_CONTENT);
        }
    }

private:
    // The member's name, whose raw text starts at `raw` (just after its opening quote) and runs
    // to its closing quote: the last quote before the colon that precedes the value.
    [[gnu::always_inline]] std::pair<const char*, std::uint32_t> memberName(od::field& field, const char* raw) {
        const char* at = field.value().raw_json_token().data();
        at = skipBlanksBack(at, raw);
        if (at <= raw || *(at - 1) != ':') {
            failJson(simdjson::TAPE_ERROR);
        }
        at = skipBlanksBack(at - 1, raw);
        if (at <= raw || *(at - 1) != '"') {
            failJson(simdjson::STRING_ERROR);
        }
        const std::string_view content(raw, static_cast<std::size_t>(at - 1 - raw));
        const StringContent kind = classify(content);
        if (kind == StringContent::Broken) {
            failJson(simdjson::STRING_ERROR);
        }
        if (kind == StringContent::Plain) {
            return {raw, narrow(content.size())};
        }
        std::string_view unescaped;
        check(field.unescaped_key().get(unescaped));
        std::string_view kept = keep(unescaped);
        return {kept.data(), narrow(kept.size())};
    }

    // Steps back over blanks before `at`, not below `floor`.
    static const char* skipBlanksBack(const char* at, const char* floor) {
        while (at > floor && isJsonBlank(*(at - 1))) {
            --at;
        }
        return at;
    }

    const char* skipBlanks(const char* at) const {
        const char* limit = input_ + length_;
        while (at < limit && isJsonBlank(*at)) {
            ++at;
        }
        return at;
    }

    // Between the end of one token and the start of the next there may only be blanks, and the
    // separator when one is given: the tokens simdjson's iterator hands out are checked to tile
    // the text, so nothing it skipped over goes unnoticed.
    [[gnu::always_inline]] void expectBetween(const char* from, char separator, const char* next) const {
        const char* at = skipBlanks(from);
        if (separator != '\0') {
            if (at >= next || *at != separator) {
                failJson(simdjson::TAPE_ERROR);
            }
            at = skipBlanks(at + 1);
        }
        if (at != next) {
            failJson(simdjson::TAPE_ERROR);
        }
    }

    std::string_view keep(std::string_view text) {
        if (!strings_) {
            strings_ = std::make_unique_for_overwrite<char[]>(length_ + 1);
        }
        char* at = strings_.get() + stringsUsed_;
        if (stringsUsed_ + text.size() > length_) {
            failJson(simdjson::CAPACITY);
        }
        std::memcpy(at, text.data(), text.size());
        stringsUsed_ += text.size();
        return {at, text.size()};
    }

    const char* closing(const char* at, char bracket) const {
        at = skipBlanks(at);
        if (at >= input_ + length_ || *at != bracket) {
            failJson(simdjson::TAPE_ERROR);
        }
        return at + 1;
    }

    template <typename Id>
    void finish(Id id, std::size_t first, JsonType type, const char* begin, const char* end,
                std::uint32_t count) {
        const std::size_t span = values_ - first;
        if (span > detail::JsonNode::kMaxSpan) {
            failJson(simdjson::CAPACITY);
        }
        // A container's closing bracket never comes before its opening one.
        const std::uint32_t length = narrow(static_cast<std::size_t>(end - begin));
        sink_.finish(id, type, std::string_view(begin, length), static_cast<std::uint32_t>(span),
                     count);
    }

    template <typename Id> void scalar(Id id, JsonType type, std::string_view text) {
        narrow(text.size());
        sink_.scalar(id, type, text);
    }

    Sink& sink_;
    const char* input_;
    std::size_t length_;
    std::unique_ptr<char[]>& strings_;
    std::size_t stringsUsed_ = 0;
    std::size_t values_ = 0; // values begun so far
};

} // namespace

// Keeps every value as a node of the document.
class JsonDocumentBuilder {
public:
    explicit JsonDocumentBuilder(JsonDocument& doc) : nodes_(doc.nodes_) {}

    std::size_t begin(const char* key, std::uint32_t keyLen) {
        const std::size_t index = nodes_.size();
        nodes_.emplace_back(detail::JsonNode{nullptr, key, 0, keyLen,
                                             detail::JsonNode::packed(1, JsonType::Null), 0});
        return index;
    }
    void open(std::size_t, JsonType) {}
    void finish(std::size_t index, JsonType type, std::string_view text, std::uint32_t span,
                std::uint32_t count) {
        detail::JsonNode& node = nodes_.data()[index];
        node.spanType = detail::JsonNode::packed(span, type);
        node.text = text.data();
        node.textLen = static_cast<std::uint32_t>(text.size());
        node.count = count;
    }
    void scalar(std::size_t index, JsonType type, std::string_view text) {
        detail::JsonNode& node = nodes_.data()[index];
        node.spanType = detail::JsonNode::packed(1, type);
        node.text = text.data();
        node.textLen = static_cast<std::uint32_t>(text.size());
    }

    static void walk(JsonDocument& doc, od::document& parsed, std::string_view text) {
        JsonDocumentBuilder builder(doc);
        JsonWalker<JsonDocumentBuilder>(builder, text.data(), text.size(), doc.strings_)
            .walkRoot(parsed);
    }

private:
    std::vector<detail::JsonNode>& nodes_;
};

namespace {

// Hands every value to a JsonReader, with its member name when its parent is an object.
class JsonReaderSink {
public:
    explicit JsonReaderSink(JsonReader& reader) : reader_(reader) {}

    int begin(const char* key, std::uint32_t keyLen) {
        key_ = std::string_view(key == nullptr ? "" : key, keyLen);
        return 0;
    }
    void open(int, JsonType type) { reader_.open(key_, type); }
    void finish(int, JsonType, std::string_view text, std::uint32_t, std::uint32_t count) {
        reader_.close(text, count);
    }
    void scalar(int, JsonType type, std::string_view text) { reader_.value(key_, type, text); }

private:
    JsonReader& reader_;
    std::string_view key_;
};

// The parser of this thread. It keeps its buffers between small texts; a large one gets a
// parser of its own, so its buffers go with it instead of staying with the thread.
template <typename Walk> void iterateText(const char* text, std::size_t length, Walk walk) {
    constexpr std::size_t kKeptParserCapacity = std::size_t{4} << 20;
    thread_local od::parser kept_parser;
    std::optional<od::parser> own_parser;
    od::parser& parser = length <= kKeptParserCapacity ? kept_parser : own_parser.emplace();
    if (&parser == &kept_parser && parser.capacity() < length) {
        // Texts of a kind vary a little in size: room to the next power of two spares
        // reallocating (and touching fresh memory) for each slightly longer one.
        check(parser.allocate(std::min(std::bit_ceil(length), kKeptParserCapacity)));
    }
    od::document parsed;
    check(parser.iterate(text, length, length + simdjson::SIMDJSON_PADDING).get(parsed));
    walk(parsed);
}

// Makes sure simdjson's padding follows the text within the string's own buffer (grown only
// when its spare capacity is short of that); the bytes are zeros.
void padText(std::string& text) {
    const std::size_t length = text.size();
    narrow(length);
    text.append(simdjson::SIMDJSON_PADDING, '\0');
    text.resize(length);
}

} // namespace

void readJson(std::string& text, JsonReader& reader, std::unique_ptr<char[]>& strings) {
    padText(text);
    const std::string_view json = withoutByteOrderMark(text);
    iterateText(json.data(), json.size(), [&](od::document& parsed) {
        JsonReaderSink sink(reader);
        JsonWalker<JsonReaderSink>(sink, json.data(), json.size(), strings).walkRoot(parsed);
    });
}

JsonDocument::JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

JsonDocument JsonDocument::parse(std::string_view text) {
    std::string copy;
    copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    copy.assign(text);
    return parse(std::move(copy));
}

JsonDocument JsonDocument::parse(std::string&& text) {
    JsonDocument doc;
    padText(text);
    doc.input_ = std::make_unique<std::string>(std::move(text));
    const std::string_view json = withoutByteOrderMark(*doc.input_);
    // Every value but the first of a container follows a comma, and each container opens with
    // a bracket: room for that many nodes is never outgrown, so the node list is never copied
    // to a larger one (the pages of the room a document does not use are never touched).
    doc.nodes_.reserve(nodeBound(*doc.input_));
    iterateText(json.data(), json.size(), [&](od::document& parsed) {
        JsonDocumentBuilder::walk(doc, parsed, json);
    });
    return doc;
}

// ---- values ----

std::string JsonValue::jsonText() const {
    if (isString()) {
        std::string out;
        out.reserve(text().size() + 2);
        out += '"';
        out += jsonEscape(text());
        out += '"';
        return out;
    }
    return str();
}

namespace {
// Member names are short: a plain loop beats a call to memcmp.
bool sameBytes(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}
} // namespace

std::optional<JsonValue> JsonValue::find(std::string_view name) const {
    if (!isObject()) {
        return std::nullopt;
    }
    const detail::JsonNode* end = node_ + node_->span();
    for (const detail::JsonNode* n = node_ + 1; n != end; n += n->span()) {
        if (n->keyLen == name.size() && sameBytes(n->key, name.data(), name.size())) {
            return JsonValue(n);
        }
    }
    return std::nullopt;
}

std::optional<JsonValue> JsonValue::findPath(std::string_view path) const {
    JsonValue at = *this;
    if (path.empty()) {
        return at;
    }
    if (std::none_of(path.begin(), path.end(), [](char c) { return c == '.'; })) {
        return find(path);
    }
    while (true) {
        const std::size_t dot = path.find('.');
        std::optional<JsonValue> next = at.find(path.substr(0, dot));
        if (!next) {
            return std::nullopt;
        }
        if (dot == std::string_view::npos) {
            return next;
        }
        at = *next;
        path.remove_prefix(dot + 1);
    }
}

JsonValue JsonValue::at(std::string_view path) const {
    std::optional<JsonValue> found = findPath(path);
    if (!found) {
        throw Error(ErrorKind::protocol, "Value '" + std::string(path) + "' not found");
    }
    return *found;
}

JsonValue JsonValue::element(std::size_t index) const {
    if (!isArray() || index >= size()) {
        throw Error(ErrorKind::protocol, "Element " + std::to_string(index) + " not found");
    }
    auto it = elements().begin();
    for (std::size_t i = 0; i < index; ++i) {
        ++it;
    }
    return *it;
}

std::optional<std::string_view> JsonValue::findText(std::string_view path) const {
    std::optional<JsonValue> found = findPath(path);
    if (!found) {
        return std::nullopt;
    }
    return found->text();
}

// ---- conversions ----

namespace {

template <typename Int> std::optional<Int> parseDecimal(std::string_view text) {
    // Most texts are a few digits alone (ids, keys, offsets): nine of them fit any target.
    if (!text.empty() && text.size() <= 9) {
        std::uint32_t value = 0;
        bool plain = true;
        for (const char c : text) {
            const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(c) - '0');
            if (digit > 9) {
                plain = false;
                break;
            }
            value = value * 10 + digit;
        }
        if (plain) {
            return static_cast<Int>(value);
        }
    }
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    Int value{};
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

[[noreturn]] void failInteger(std::string_view text) {
    throw Error(ErrorKind::protocol, "'" + std::string(text) + "' is not a valid integer value");
}

} // namespace

std::optional<std::int32_t> tryToInt32(std::string_view text) {
    return parseDecimal<std::int32_t>(text);
}

std::optional<std::int64_t> tryToInt64(std::string_view text) {
    return parseDecimal<std::int64_t>(text);
}

std::int32_t toInt32(std::string_view text) {
    if (auto v = tryToInt32(text)) {
        return *v;
    }
    failInteger(text);
}

std::int64_t toInt64(std::string_view text) {
    if (auto v = tryToInt64(text)) {
        return *v;
    }
    failInteger(text);
}

bool toBool(std::string_view text) {
    bool nonzero = false;
    if (scanNumber(text, false, nonzero)) {
        return nonzero;
    }
    if (equalsIgnoreCaseAscii(text, "true")) {
        return true;
    }
    if (equalsIgnoreCaseAscii(text, "false")) {
        return false;
    }
    throw Error(ErrorKind::protocol, "'" + std::string(text) + "' is not a valid boolean value");
}

// ---- writing ----

void JsonWriter::newline() {
    if (indent_ > 0) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth_) * static_cast<std::size_t>(indent_), ' ');
    }
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ > 0) {
        if (!first_) {
            out_ += ',';
        }
        newline();
    }
    first_ = false;
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    out_ += '{';
    ++depth_;
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    ++depth_;
    first_ = true;
    return *this;
}

void JsonWriter::close(char bracket) {
    --depth_;
    if (!first_) {
        newline();
    }
    out_ += bracket;
    first_ = false;
    afterKey_ = false;
}

JsonWriter& JsonWriter::endObject() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    out_ += '"';
    out_ += jsonEscape(name);
    out_ += indent_ > 0 ? "\": " : "\":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    beforeValue();
    out_ += '"';
    out_ += jsonEscape(text);
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    return raw(flag ? "true" : "false");
}

JsonWriter& JsonWriter::value(long long number) {
    return raw(std::to_string(number));
}

JsonWriter& JsonWriter::value(unsigned long long number) {
    return raw(std::to_string(number));
}

JsonWriter& JsonWriter::null() {
    return raw("null");
}

JsonWriter& JsonWriter::raw(std::string_view json) {
    beforeValue();
    out_ += json;
    return *this;
}

JsonWriter& JsonWriter::value(JsonValue parsed) {
    switch (parsed.type()) {
    case JsonType::Object:
        beginObject();
        for (const JsonMember& m : parsed.members()) {
            key(m.name);
            value(m.value);
        }
        return endObject();
    case JsonType::Array:
        beginArray();
        for (JsonValue element : parsed.elements()) {
            value(element);
        }
        return endArray();
    case JsonType::String:
        return value(parsed.text());
    case JsonType::Number:
    case JsonType::Boolean:
    case JsonType::Null:
        return raw(parsed.text());
    }
    return *this;
}

std::string toJson(JsonValue value, int indent) {
    JsonWriter writer(indent);
    writer.value(value);
    return writer.take();
}

JsonKernels jsonKernels() {
    const simdjson::implementation* active = simdjson::get_active_implementation();
    return {std::string(active->name()), std::string(active->description()),
            SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION)};
}

} // namespace quillmere
