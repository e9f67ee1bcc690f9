#pragma once

// The name dialog of the zones tab: a header, one name field and OK / Cancel. A typed "#" or
// quote is dropped, since "#" joins the names of a zone's path into its full name.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillmere {

class ZoneDialog : public QDialog {
    Q_OBJECT

public:
    explicit ZoneDialog(QWidget* owner);

    // Shows the dialog modally over owner with title in its header and name in the name field.
    // On OK stores the field's text in name and returns true; otherwise returns false and leaves
    // name as it was.
    static bool execute(QWidget* owner, const QString& title, QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Drops a typed "#", double quote or single quote; true when the key was dropped.
    static bool isAcceptKey(const QKeyEvent& key);

    QLabel* header_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace quillmere
