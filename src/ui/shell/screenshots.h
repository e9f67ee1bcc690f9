#pragma once

// Pictures of every page and of the presence dialog, for the documentation and for looking at
// the window without clicking through it.

#include <QString>
#include <QStringList>

namespace quillmere {

class MainWindow;

// Runs a grid report when the window reached its report page, then saves report.png,
// presence_dialog.png, application_settings.png, zones_tab.png, devices_tab.png,
// device_parameters.png and configuration.png into `folder`
// (or first_start.png alone when the window stayed on the configuration page). Returns the files
// written.
QStringList saveScreenshots(MainWindow& window, const QString& folder);

} // namespace quillmere
