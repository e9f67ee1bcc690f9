/*
 * Lets the operator tick which of the server's event types count as punches, and keeps the ticked
 * codes in the settings. upload() fetches the types on a worker thread, reads the stored codes and
 * fills the list from both; after that, each tick the operator changes goes through itemChanged to
 * store(), which writes the whole selection anew. The filling_ flag mutes that path while code
 * changes the items. Each item carries its code and whether it is a suggested type, so suggest()
 * and store() work from the list alone.
 */
#include "ui/settings/event_types_box.h"

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/punch_event_types.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "ui/widgets/background_call.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace quillmere {

namespace {

// The code is kept apart from the item's text, which also shows name and description. The next
// role, Qt::UserRole + 1, holds whether the type is suggested.
constexpr int kCodeRole = Qt::UserRole;

struct EventTypeRow {
    std::string code;
    std::string name;
    std::string description;
};

} // namespace

EventTypesBox::EventTypesBox(QWidget* parent) : QGroupBox(tr("Punch Event Types"), parent) {
    setObjectName(QStringLiteral("event_types"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    note_ = new QLabel(tr("The events a report reads: tick the ones that are punches."), this);
    note_->setObjectName(QStringLiteral("event_types_note"));
    note_->setWordWrap(true);
    layout->addWidget(note_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("event_types_list"));
    list_->setAccessibleName(tr("Punch Event Types"));
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    suggest_ = new QPushButton(tr("Suggest"), this);
    suggest_->setObjectName(QStringLiteral("suggest_event_types"));
    suggest_->setToolTip(tr("Tick the verify and identify successes"));
    buttons->addStretch(1);
    buttons->addWidget(suggest_);
    layout->addLayout(buttons);
    connect(suggest_, &QPushButton::clicked, this, &EventTypesBox::suggest);
    // The signal also comes when code sets an item's data or tick, not just for the operator's
    // clicks, hence the check of filling_.
    connect(list_, &QListWidget::itemChanged, this, [this] {
        if (!filling_) {
            store();
        }
    });
}

void EventTypesBox::upload(BioStarClient* api) {
    if (api == nullptr) {
        return;
    }
    // Written on the worker and read here only after inBackground has returned, so the two threads
    // do not use it at once.
    std::optional<ServerRefusal> refused;
    const std::vector<EventTypeRow> types = inBackground([api, &refused] {
        std::optional<JsonValue> reply;
        // A refused list is an empty one, and the note says what the server answered.
        refused = refusalOf([&] { reply = api->getEventTypes(); });
        std::vector<EventTypeRow> rows;
        // No reply, or a reply without this path, gives no rows rather than an error.
        if (const std::optional<JsonValue> found =
                reply ? reply->findPath("EventTypeCollection.rows") : std::nullopt) {
            for (JsonValue row : found->elements()) {
                // Only a whole number goes into the stored list (and so into event searches).
                const std::optional<std::string_view> code = row.findText("code");
                if (code && isEventTypeCode(*code)) {
                    rows.push_back({std::string(*code),
                                    std::string(row.findText("name").value_or("")),
                                    std::string(row.findText("description").value_or(""))});
                }
            }
        }
        return rows;
    });
    std::string stored;
    {
        SettingsStore registry(settingsFolder(), true);
        stored = readStringOrDefault(registry, "event_type_punches");
    }
    // A stored list that is not one of codes stays as it is: nothing is ticked or stored for it
    // until the operator ticks the events anew.
    const std::optional<std::string> unreadable = punchEventTypesProblem(stored);
    // An unreadable text and an empty one both give no codes; unreadable is what tells them apart
    // below.
    const std::vector<std::string> codes =
        unreadable ? std::vector<std::string>() : punchEventCodes(stored);
    // Held until both loops are done. Otherwise the first item set would store a half-filled list
    // over the operator's selection.
    filling_ = true;
    list_->clear();
    for (const EventTypeRow& type : types) {
        auto* item = new QListWidgetItem(
            qtext(type.code + "  " + type.name +
                  (type.description.empty() ? "" : "  (" + type.description + ")")),
            list_);
        item->setData(kCodeRole, qtext(type.code));
        item->setData(Qt::UserRole + 1, isSuggestedPunchType(type.name));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // With '4865' stored, only that type is ticked. With nothing stored, the suggested ones
        // are. With an unreadable text, codes is empty too, but !unreadable keeps each one
        // unticked.
        const bool ticked = codes.empty()
                                ? !unreadable && isSuggestedPunchType(type.name)
                                : std::find(codes.begin(), codes.end(), type.code) != codes.end();
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    // Stored codes the server does not list stay, ticked, until the operator unticks them.
    for (const std::string& code : codes) {
        // After a refusal the list of types is empty, so each stored code is shown this way and
        // the selection is not lost. These items carry no suggested mark, so suggest() unticks
        // them.
        if (std::none_of(types.begin(), types.end(),
                         [&code](const EventTypeRow& type) { return type.code == code; })) {
            auto* item = new QListWidgetItem(qtext(code + "  (not listed by the server)"), list_);
            item->setData(kCodeRole, qtext(code));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    }
    filling_ = false;
    // Only the last branch stores. A refused or unreadable list must leave the settings alone, and
    // the count check keeps an empty list from being stored as a choice.
    if (refused) {
        note_->setText(tr("The server gave no event types: %1").arg(qtext(refusalText(*refused))));
    } else if (unreadable) {
        note_->setText(qtext(*unreadable));
    } else if (codes.empty() && list_->count() > 0) {
        store();
        note_->setText(tr("None was chosen: the suggested ones are ticked and used. "
                          "Tick the events that are punches."));
    }
}

void EventTypesBox::suggest() {
    // Muted so that the settings are written once at the end, not once for each tick that changes.
    filling_ = true;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setCheckState(item->data(Qt::UserRole + 1).toBool() ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    store();
}

// Rebuilds the stored text from the ticks, in list order, and replaces what was there, including a
// text that could not be read. If writing fails, the operator is told and the ticks stay as shown.
void EventTypesBox::store() {
    std::vector<std::string> codes;
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->checkState() == Qt::Checked) {
            codes.push_back(list_->item(i)->data(kCodeRole).toString().toStdString());
        }
    }
    try {
        SettingsStore::setString(settingsFolder(), "event_type_punches", punchEventText(codes));
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

} // namespace quillmere
