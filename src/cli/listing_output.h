#pragma once

// The listings of the server's devices, users and doors, written for a person or a program in
// the formats of the report: a text table, CSV or JSON.

#include "cli/report_output.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere::cli {

// A field of a listing's records as CSV and JSON carry it: its name (the CSV header, the JSON
// member) and the kind of JSON value it is.
struct ListingField {
    enum class Kind { Text, Integer, Boolean };
    std::string name;
    Kind kind = Kind::Text;
};

// What a listing holds twice: the table a person reads (headings, one line of cells per item)
// and the records a program reads (fields, one record of values per item: an integer as decimal
// digits, a boolean as "true" or "false").
class Listing {
public:
    Listing(std::vector<std::string> headings, std::vector<ListingField> fields,
            std::string nothing);

    // One item: its table line (a cell per heading) and its record (a value per field).
    void add(std::vector<std::string> line, std::vector<std::string> record);

    const std::vector<std::string>& headings() const { return headings_; }
    const std::vector<ListingField>& fields() const { return fields_; }
    const std::vector<std::vector<std::string>>& lines() const { return lines_; }
    const std::vector<std::vector<std::string>>& records() const { return records_; }
    // What the table says when there is no item, e.g. "No user matches.".
    const std::string& nothing() const { return nothing_; }

private:
    std::vector<std::string> headings_;
    std::vector<ListingField> fields_;
    std::string nothing_;
    std::vector<std::vector<std::string>> lines_;
    std::vector<std::vector<std::string>> records_;
};

// Table: the headings and lines in columns (writeColumns), or the listing's "nothing" line.
// CSV: a header row of the field names, then a record per item (writeCsvRecord).
// JSON: {"rows":[{field:value,...},...],"count":N} on one line, then a line feed.
void writeListing(std::ostream& out, ReportFormat format, const Listing& listing);

// The --format option (table, csv or json) of a command; sets `format` when given.
CLI::Option* addFormatOption(CLI::App* command, ReportFormat& format,
                             const std::string& description);

} // namespace quillmere::cli
