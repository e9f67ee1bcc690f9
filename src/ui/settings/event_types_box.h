#pragma once

// The punch event types on the application-settings page: the server's event types, each with
// a tick; the ticked codes are stored at once as "event_type_punches" ('4865','4867'), which the
// report run searches. "Suggest" ticks the usual time-and-attendance ones (the verify and
// identify successes).

#include <QGroupBox>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quillmere {

class BioStarClient;

class EventTypesBox : public QGroupBox {
    Q_OBJECT

public:
    explicit EventTypesBox(QWidget* parent = nullptr);

    // Reads the server's event types through `api` (off the user-interface thread) and shows
    // them, ticked as stored. Nothing stored yet: the suggested ones are ticked and stored, so a
    // fresh store can produce a report. A stored text that is not a list of event-type codes is
    // left as it is, nothing ticked, its fault shown in the note. Raises Error when the list
    // cannot be read.
    void upload(BioStarClient* api);
    // Ticks the suggested event types (and only those) and stores them.
    void suggest();

    QListWidget* list() const { return list_; }

private:
    void store();

    QListWidget* list_;
    QPushButton* suggest_;
    QLabel* note_;
    bool filling_ = false;
};

} // namespace quillmere
