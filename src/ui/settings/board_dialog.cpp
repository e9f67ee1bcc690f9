/*
 * Shows whether the warden's board runs and, if so, its address, certificate fingerprint and QR
 * code. The constructor builds the labels, reads the board's file and, when there is one to ask,
 * sends the question to a worker thread. The answer leads to showRunning or showNotRunning, which
 * put the dialog in its final state and emit settled(). The worker shares no data with the dialog
 * itself, so closing the dialog early leaves nothing dangling.
 */
#include "ui/settings/board_dialog.h"

#include "core/base/error.h"
#include "frontend/running_board.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cstddef>
#include <memory>

namespace quillmere {

namespace {

constexpr int kQuietModules = 4;
constexpr std::chrono::milliseconds kAnswerTimeout{3000};

QLabel* selectableLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

} // namespace

QImage qrImage(const std::vector<std::vector<bool>>& modules, int scale) {
    const int count = static_cast<int>(modules.size());
    // The quiet zone counts on both sides: 21 modules at scale 8 give (21 + 2 * 4) * 8 = 232
    // pixels a side.
    const int side = (count + 2 * kQuietModules) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < count; ++x) {
            // The matrix is taken as square: the number of rows is also used as the width, so each
            // row must hold at least that many modules.
            if (!modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) {
                continue;
            }
            for (int dy = 0; dy < scale; ++dy) {
                // Each pixel row is fetched by scanLine because Qt pads image lines to a multiple
                // of four bytes. At scale 8 the module at 0, 0 fills pixels 32 to 39 both ways.
                uchar* line = image.scanLine((y + kQuietModules) * scale + dy);
                std::fill_n(line + static_cast<std::ptrdiff_t>(x + kQuietModules) * scale, scale,
                            uchar{0});
            }
        }
    }
    return image;
}

BoardDialog::BoardDialog(const std::filesystem::path& file, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Warden's board"));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    status_ = selectableLabel(this, "board_status");
    address_ = selectableLabel(this, "board_address");
    address_->setTextFormat(Qt::RichText);
    // Replaces the flags set by selectableLabel, so that the link can be followed as well as
    // selected; setOpenExternalLinks then opens it in the browser.
    address_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    address_->setOpenExternalLinks(true);
    fingerprint_ = selectableLabel(this, "board_fingerprint");
    fingerprint_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wrapping is off so that the fingerprint breaks only where showRunning puts a line break.
    fingerprint_->setWordWrap(false);
    qr_ = new QLabel(this);
    qr_->setObjectName(QStringLiteral("board_qr"));
    qr_->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_);
    layout->addWidget(address_);
    layout->addWidget(fingerprint_);
    layout->addWidget(qr_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(tr("&Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    address_->hide();
    fingerprint_->hide();
    qr_->hide();

    // Without a board to ask, the dialog settles inside the constructor, before anyone can connect
    // to settled(). Callers therefore check isSettled() before waiting for the signal.
    const std::optional<RunningBoard> board = readRunningBoard(file);
    if (!board) {
        showNotRunning();
        return;
    }
    status_->setText(tr("Asking the warden's board whether it runs ..."));
    // The worker holds its own copy of the board and the answer; the dialog may close first.
    auto answered = std::make_shared<bool>(false);
    // The thread gets no parent: as a child of the dialog it would be destroyed with it, possibly
    // while still running. It deletes itself through deleteLater once finished.
    QThread* worker = QThread::create(
        [board = *board, answered] { *answered = boardAnswers(board, kAnswerTimeout); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With the dialog as context the slot runs on the dialog's thread and is dropped if the dialog
    // is gone. The flag needs no lock, since it is written before finished is emitted and read
    // after.
    connect(worker, &QThread::finished, this, [this, board = *board, answered] {
        if (*answered) {
            showRunning(board.url, board.fingerprint);
        } else {
            showNotRunning();
        }
    });
    worker->start();
}

void BoardDialog::showRunning(const std::string& url, const std::string& fingerprint) {
    const QString address = QString::fromStdString(url);
    status_->setText(tr("The warden's board runs at this address; a warden's phone can scan "
                        "the code."));
    // Escaped in both places, because the label reads rich text and a character such as & or a
    // quote in the address would otherwise break the link.
    address_->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(address.toHtmlEscaped(), address.toHtmlEscaped()));
    // Sixteen pairs to a line, as the fingerprint is read aloud and compared.
    QString pairs = QString::fromStdString(fingerprint);
    // A pair and its separator take three characters, so sixteen pairs take 48 and index 47 is the
    // separator after the sixteenth, which becomes the line break. The 95 characters of a full
    // SHA-256 thus make two lines.
    if (pairs.size() > 48) {
        pairs[47] = QLatin1Char('\n');
    }
    fingerprint_->setText(tr("Certificate SHA-256:") + QLatin1Char('\n') + pairs);
    address_->show();
    fingerprint_->show();
    try {
        const QPixmap code = QPixmap::fromImage(qrImage(qrModules(url), 8));
        qr_->setPixmap(code);
        // The minimum size keeps the layout from cutting off the code's edges, which a phone needs
        // to read it.
        qr_->setMinimumSize(code.size());
        qr_->show();
    } catch (const Error&) {
        // An address too long for a QR code is still shown as text.
    }
    adjustSize();
    // Set before the signal, so that a slot asking isSettled() already gets true.
    settled_ = true;
    emit settled();
}

void BoardDialog::showNotRunning() {
    status_->setText(tr("The warden's board is not running. Start it with quillmere-cli serve"));
    settled_ = true;
    emit settled();
}

} // namespace quillmere
