#pragma once

#include <string>
#include <vector>

namespace quillmere {

// One CSV record (RFC 4180): the fields separated by `separator` (a comma unless told), a field
// holding the separator, a double quote, CR or LF quoted (its quotes doubled), the line ended
// with CR LF.
std::string csvRecord(const std::vector<std::string>& fields, char separator = ',');

// `text` as a spreadsheet keeps it as text: one starting with =, +, -, @, a tab or CR (which a
// spreadsheet would take for a formula) gets a leading apostrophe; any other as it is.
std::string spreadsheetText(const std::string& text);

// The field separator a spreadsheet expects in the locale named `locale` ("ca_ES.UTF-8", "es",
// "en_GB.UTF-8", "C"): ';' where the locale writes decimals with a comma (so ',' cannot part
// fields), else ','. The installed locale's own decimal point decides; a locale that is not
// installed is judged by its language.
char spreadsheetSeparator(const std::string& locale);

// The locale whose numbers the user reads: LC_ALL, else LC_NUMERIC, else LANG; "C" when none is
// set.
std::string numericLocaleName();

} // namespace quillmere
