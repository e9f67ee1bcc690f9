#pragma once

// The keys that open a control's context menu from the keyboard: the Menu key, and Shift+F10.

#include <QKeyEvent>

namespace quillmere {

inline bool isContextMenuKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Menu ||
           (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}

} // namespace quillmere
