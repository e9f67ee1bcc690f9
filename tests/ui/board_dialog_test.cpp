// The desktop's view of the warden's board: the real quillmere-cli serve against the simulated
// site, and the dialog reading the file serve wrote: the address and fingerprint it printed, a QR
// code whose modules are libqrencode's own for the address, and "not running" for a board that
// was killed and for none at all.

#include "../board/board_site.h"
#include "frontend/running_board.h"
#include "ui/settings/board_dialog.h"

#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <memory>
#include <qrencode.h>

namespace quillmere::testing {
namespace {

using BoardView = BoardSite;

// The dialog once it has settled (at most a minute).
std::unique_ptr<BoardDialog> settledDialog() {
    auto dialog = std::make_unique<BoardDialog>(runningBoardPath());
    QSignalSpy settled(dialog.get(), &BoardDialog::settled);
    dialog->show();
    if (!dialog->isSettled()) {
        EXPECT_TRUE(settled.wait(60000));
    }
    return dialog;
}

QString labelText(const QDialog& dialog, const char* name) {
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisible() ? label->text() : QString();
}

TEST_F(BoardView, ShowsThePrintedAddressAndFingerprintAndAScannableCodeOfTheAddress) {
    startBoard();
    const std::string out = board_->output();
    const std::string address = url() + "/";
    ASSERT_NE(out.find("The warden's board: " + address + "\n"), std::string::npos) << out;
    const std::size_t at = out.find("Certificate SHA-256: ") + 21;
    const QString fingerprint = QString::fromStdString(out.substr(at, out.find('\n', at) - at));

    const std::unique_ptr<BoardDialog> dialog = settledDialog();
    const QString link = labelText(*dialog, "board_address");
    EXPECT_EQ(link, QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromStdString(address)));
    // Sixteen of the 32 pairs on each line.
    ASSERT_EQ(fingerprint.size(), 95);
    EXPECT_EQ(labelText(*dialog, "board_fingerprint"),
              QStringLiteral("Certificate SHA-256:\n") + fingerprint.left(47) + QLatin1Char('\n') +
                  fingerprint.mid(48));
    EXPECT_FALSE(labelText(*dialog, "board_status").contains(QStringLiteral("not running")));

    const auto* qr = dialog->findChild<QLabel*>(QStringLiteral("board_qr"));
    ASSERT_TRUE(qr && qr->isVisible());
    const QImage image = qr->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(address.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    ASSERT_TRUE(code);
    const int width = code->width;
    const int quiet = 4;
    ASSERT_EQ(image.width(), image.height());
    ASSERT_EQ(image.width() % (width + 2 * quiet), 0);
    const int scale = image.width() / (width + 2 * quiet);
    EXPECT_GE(image.width(), 200); // large enough for a phone's camera
    // Each module's centre, and a light quiet zone all around.
    int wrong = 0;
    for (int y = -quiet; y < width + quiet; ++y) {
        for (int x = -quiet; x < width + quiet; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < width && y < width;
            const bool dark = inside && (code->data[y * width + x] & 1) != 0;
            const int gray = qGray(image.pixel((x + quiet) * scale + scale / 2,
                                               (y + quiet) * scale + scale / 2));
            wrong += (gray < 128) != dark ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    stopBoard();
}

TEST_F(BoardView, SaysNotRunningForAKilledBoardAndForNone) {
    startBoard();
    killBoard();
    ASSERT_TRUE(readRunningBoard(runningBoardPath()).has_value());
    for (int round = 0; round < 2; ++round) {
        const std::unique_ptr<BoardDialog> dialog = settledDialog();
        EXPECT_EQ(labelText(*dialog, "board_status").toStdString(),
                  "The warden's board is not running. Start it with quillmere-cli serve");
        EXPECT_EQ(labelText(*dialog, "board_address").toStdString(), "");
        EXPECT_EQ(labelText(*dialog, "board_fingerprint").toStdString(), "");
        const auto* qr = dialog->findChild<QLabel*>(QStringLiteral("board_qr"));
        EXPECT_TRUE(qr && !qr->isVisible());
        removeRunningBoard(runningBoardPath());
    }
}

} // namespace
} // namespace quillmere::testing
