/*
 * Turns a Listing into a text table, CSV or JSON. A Listing grows two parallel lists through
 * add(): display lines, which the table shows, and records, which CSV and JSON carry. writeListing
 * reads one list or the other according to the format, so a caller has to describe the same item
 * in both. In JSON the kind of a field decides how its value is written, with a string as the
 * fallback when the text does not fit the kind.
 */
#include "cli/listing_output.h"

#include "cli/text_table.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <algorithm>

namespace quillmere::cli {

namespace {

// Takes one optional minus and then at least one digit: "-12" passes, while "", "-", "+5" and
// "1.5" do not.
bool isInteger(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value is written unquoted when its text has the form its field's kind asks for. Anything else
// falls through to the string at the end: in an Integer field "12" becomes 12, but an empty value
// becomes "".
void writeJsonValue(JsonWriter& json, const ListingField& field, const std::string& value) {
    switch (field.kind) {
    case ListingField::Kind::Integer:
        if (isInteger(value)) {
            json.raw(value);
            return;
        }
        break;
    case ListingField::Kind::Boolean:
        if (value == "true" || value == "false") {
            json.value(value == "true");
            return;
        }
        break;
    case ListingField::Kind::Text:
        break;
    }
    json.value(value);
}

} // namespace

Listing::Listing(std::vector<std::string> headings, std::vector<ListingField> fields,
                 std::string nothing)
    : headings_(std::move(headings)), fields_(std::move(fields)), nothing_(std::move(nothing)) {}

void Listing::add(std::vector<std::string> line, std::vector<std::string> record) {
    // Both sizes are checked before either list grows, so a refused item leaves the listing as it
    // was.
    if (line.size() != headings_.size() || record.size() != fields_.size()) {
        throw Error(ErrorKind::internal, "A listing's item does not match its columns");
    }
    lines_.push_back(std::move(line));
    records_.push_back(std::move(record));
}

void writeListing(std::ostream& out, ReportFormat format, const Listing& listing) {
    switch (format) {
    case ReportFormat::Table: {
        // Without this an empty table would show bare headings. CSV and JSON have no such case:
        // they give the header row alone, or empty rows with a count of 0.
        if (listing.lines().empty()) {
            out << listing.nothing() << "\n";
            return;
        }
        std::vector<std::vector<std::string>> rows;
        rows.reserve(listing.lines().size() + 1);
        rows.push_back(listing.headings());
        rows.insert(rows.end(), listing.lines().begin(), listing.lines().end());
        writeColumns(out, rows);
        return;
    }
    case ReportFormat::Csv: {
        std::vector<std::string> header;
        for (const ListingField& field : listing.fields()) {
            header.push_back(field.name);
        }
        writeCsvRecord(out, header);
        for (const auto& record : listing.records()) {
            writeCsvRecord(out, record);
        }
        return;
    }
    case ReportFormat::Json: {
        JsonWriter json;
        json.beginObject().key("rows").beginArray();
        for (const auto& record : listing.records()) {
            json.beginObject();
            // The same index serves the record and the fields; add() made sure that they are
            // equally long.
            for (std::size_t i = 0; i < record.size(); ++i) {
                json.key(listing.fields()[i].name);
                writeJsonValue(json, listing.fields()[i], record[i]);
            }
            json.endObject();
        }
        json.endArray().member("count", listing.records().size()).endObject();
        out << json.str() << "\n";
        return;
    }
    }
}

CLI::Option* addFormatOption(CLI::App* command, ReportFormat& format,
                             const std::string& description) {
    // The callback keeps a reference to `format`, so that variable must live until the command
    // line has been parsed.
    return command
        ->add_option_function<std::string>(
            "--format",
            [&format](const std::string& name) {
                // Table stands for "table" here, since the check below admits no fourth name.
                format = name == "csv"    ? ReportFormat::Csv
                         : name == "json" ? ReportFormat::Json
                                          : ReportFormat::Table;
            },
            description)
        ->check(CLI::IsMember({"table", "csv", "json"}));
}

} // namespace quillmere::cli
