#pragma once

#include <string>
#include <vector>

namespace quillmere {

// One CSV record (RFC 4180): the fields separated by commas, a field holding a comma, a double
// quote, CR or LF quoted (its quotes doubled), the line ended with CR LF.
std::string csvRecord(const std::vector<std::string>& fields);

} // namespace quillmere
