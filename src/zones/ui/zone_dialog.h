#pragma once

// The name dialog of the zones tab: a header, one name field and OK / Cancel. A typed "#" or
// quote is dropped, since "#" joins the names of a zone's path into its full name.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillmere {

class TFZone : public QDialog {
    Q_OBJECT

public:
    explicit TFZone(QWidget* _Owner);

    // Shows the dialog modally over _Owner with titol in its header and ANom in the name field.
    // On OK stores the field's text in ANom and returns true; otherwise returns false and leaves
    // ANom as it was.
    static bool Execute(QWidget* _Owner, const QString& titol, QString& ANom);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Drops a typed "#", double quote or single quote; true when the key was dropped.
    static bool E_nomKeyDown(const QKeyEvent& key);

    QLabel* L_header_ = nullptr;
    QLineEdit* E_nom_ = nullptr;
    QPushButton* btn_ok_ = nullptr;
    QPushButton* btn_cancel_ = nullptr;
};

} // namespace quillmere
