#pragma once

// The order of names in every list of the windows: the operator's language (QCollator), case
// ignored, so "Àlex" sorts beside "Alex" and "bruno" before "Carla".

#include <QCollator>
#include <QLocale>

namespace quillmere {

// A collator of the locale the windows run in; the "C" locale, which has no language and
// would sort by code point, collates as English.
inline QCollator listCollator() {
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace quillmere
