#pragma once

// The warden's board that quillmere-cli serve runs on this computer: its address (a link, and
// text to select), its certificate's SHA-256 fingerprint and a QR code of the address for a
// warden's phone; "not running" when no board answers. Whether the board answers is asked on a
// worker thread: the dialog shows at once and fills in when the answer comes.

#include <QDialog>
#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

class QLabel;

namespace quillmere {

// The QR code's modules drawn `scale` pixels each, dark on white, with a quiet zone of four
// modules around them.
QImage qrImage(const std::vector<std::vector<bool>>& modules, int scale);

class BoardDialog : public QDialog {
    Q_OBJECT

public:
    // Reads the board's file `file` (board.json beside the settings).
    explicit BoardDialog(const std::filesystem::path& file, QWidget* parent = nullptr);

    // Whether the dialog shows its final state: the board, or "not running".
    bool isSettled() const { return settled_; }

signals:
    // Emitted when the dialog comes to its final state after the board was asked.
    void settled();

private:
    void showRunning(const std::string& url, const std::string& fingerprint);
    void showNotRunning();

    QLabel* status_;
    QLabel* address_;
    QLabel* fingerprint_;
    QLabel* qr_;
    bool settled_ = false;
};

} // namespace quillmere
