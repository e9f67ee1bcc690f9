#include "core/directory/site_directory.h"

namespace quillmere {

// Defined here so that the interface's type information has one home.
SiteDirectory::~SiteDirectory() = default;

} // namespace quillmere
