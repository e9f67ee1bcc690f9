// What every punch source shares: the refusal's text and the page's handling of its reply.

#include "core/attendance/punch_source.h"

#include "core/base/error.h"

namespace quillmere {

std::string refusalText(const SourceAnswer& answer) {
    return refusalText(ServerRefusal{answer.code, answer.message});
}

SourceAnswer PunchPage::read() {
    if (!room) {
        throw Error(ErrorKind::internal, "No event search answer to read");
    }
    return room->read(*this);
}

void PunchPage::clear() {
    reuse();
    if (room) {
        room->clear();
    }
}

void PunchPage::reuse() {
    dropRows();
    if (room) {
        room->reuse();
    }
}

void PunchPage::dropRows() {
    events.clear();
    skipped = 0;
    last_row_fault = nullptr;
    handed = 0;
}

SourceAnswer PunchSource::searchPunches(PunchPage& page, const PunchQuery& query) {
    fetchPunches(page, query);
    return page.read();
}

} // namespace quillmere
