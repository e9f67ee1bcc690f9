/*
 * Paints the report with Qt, from content to finished PDF. Texts are first measured with the fonts
 * of the target device, the shared layout turns the content into pages of placed items, and each
 * item is then drawn by its kind. The layout works in units of 1/96 inch and only the painting
 * converts them to device pixels, so pages should be painted on a device like the one they were
 * measured on. The page layout goes on the device before painting begins, because its margins set
 * where the drawing starts.
 */
#include "painter/report_painter.h"

#include "core/base/error.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPolygonF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <array>
#include <cstdio>
#include <filesystem>

namespace quillmere::report {

namespace {

QFont reportFont(FontStyle style) {
    QFont font;
    // Arial where it is installed; Liberation Sans has the same metrics.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    // When neither family is installed, the hint steers Qt to another sans-serif font.
    font.setStyleHint(QFont::SansSerif);
    // A size in points lets the font's pixel size follow the resolution of the device it is used
    // on.
    font.setPointSizeF(kFontPointSize);
    font.setBold(style == FontStyle::Bold || style == FontStyle::BoldUnderline);
    font.setUnderline(style == FontStyle::Underline || style == FontStyle::BoldUnderline);
    return font;
}

// The order matters: the measuring class and the painter both index their four fonts by the
// numeric value of the style, so this list has to follow the numbering of FontStyle.
constexpr std::array kStyles = {FontStyle::Regular, FontStyle::Bold, FontStyle::Underline,
                                FontStyle::BoldUnderline};

// Widths of texts in report units, measured with the fonts as `device` renders them.
class DeviceMeasure {
public:
    // Metrics come in device pixels and the layout wants 1/96 inch. At 1200 dpi a pixel is 96 /
    // 1200 = 0.08 unit, so an advance of 250 pixels counts as 20 units.
    explicit DeviceMeasure(QPaintDevice& device)
        : units_per_pixel_(96.0 / device.logicalDpiX()),
          metrics_{QFontMetricsF(reportFont(kStyles[0]), &device),
                   QFontMetricsF(reportFont(kStyles[1]), &device),
                   QFontMetricsF(reportFont(kStyles[2]), &device),
                   QFontMetricsF(reportFont(kStyles[3]), &device)} {}

    double operator()(std::string_view text, FontStyle style) const {
        // The length is passed because a string view need not end in a NUL.
        const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        return metrics_[static_cast<std::size_t>(style)].horizontalAdvance(q) * units_per_pixel_;
    }

private:
    double units_per_pixel_;
    std::array<QFontMetricsF, 4> metrics_;
};

// Gives the horizontal part only; the caller adds the vertical centring.
Qt::Alignment alignment(Align align) {
    switch (align) {
    case Align::Right:
        return Qt::AlignRight;
    case Align::Center:
        return Qt::AlignHCenter;
    case Align::Left:
        break;
    }
    return Qt::AlignLeft;
}

// `image` inside `box`, its proportions kept, centred.
QRectF fitted(const QImage& image, const QRectF& box) {
    // Keeps the division below away from a zero width or height; the plain box is returned for
    // such a picture.
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return box;
    }
    // The tighter side decides. A 560 x 272 picture in a 140 x 100 box gets min(0.25, 0.37) =
    // 0.25, so it becomes 140 x 68 with 16 left free above and below.
    const double scale = std::min(box.width() / image.width(), box.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                  size.width(), size.height());
}

void paintPage(QPainter& painter, const Page& page, double scale, const QImage& picture,
               const QImage& logo, const std::array<QFont, 4>& fonts) {
    // Turns an item's box into device pixels. The gaps are in report units, so they come off
    // before the scaling.
    const auto rect = [scale](const Item& item, double gap_left = 0, double gap_right = 0) {
        return QRectF((item.x + gap_left) * scale, item.y * scale,
                      (item.w - gap_left - gap_right) * scale, item.h * scale);
    };
    for (const PlacedBand& band : page.bands) {
        for (const Item& item : band.items) {
            switch (item.kind) {
            case ItemKind::Text:
                painter.setFont(fonts[static_cast<std::size_t>(item.font)]);
                // The 2.0 holds right-aligned text two units away from the right edge of its box.
                painter.drawText(
                    rect(item, item.gap_left, 2.0),
                    static_cast<int>(alignment(item.align) | Qt::AlignVCenter | Qt::TextSingleLine),
                    QString::fromStdString(item.text));
                break;
            case ItemKind::Picture:
                painter.drawImage(fitted(picture, rect(item)), picture);
                break;
            case ItemKind::Logo:
                painter.drawImage(fitted(logo, rect(item)), logo);
                break;
            case ItemKind::Square:
                // Only the outline shows, because paintReport leaves the brush empty.
                painter.drawRect(rect(item));
                break;
            case ItemKind::TickedSquare: {
                const QRectF box = rect(item);
                painter.drawRect(box);
                const QPointF corner = box.topLeft();
                const double w = box.width();
                const double h = box.height();
                // The points are fractions of the box, so the tick grows with it. In a box 10 wide
                // and high they lie at (2, 5), (4.2, 7.8) and (8.2, 2): a short stroke down, then
                // a long one up.
                painter.drawPolyline(QPolygonF{corner + QPointF(0.2 * w, 0.5 * h),
                                               corner + QPointF(0.42 * w, 0.78 * h),
                                               corner + QPointF(0.82 * w, 0.2 * h)});
                break;
            }
            case ItemKind::Line:
                // The line runs along the top edge of the item's box; its height plays no part.
                painter.drawLine(QPointF(item.x * scale, item.y * scale),
                                 QPointF((item.x + item.w) * scale, item.y * scale));
                break;
            }
        }
    }
}

} // namespace

GuiApplicationScope::GuiApplicationScope() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    args_ = {"quillmere", "-platform", "offscreen"};
    // Pointers are taken only once args_ holds all its strings, since a later growth could move
    // them. Qt keeps using argc and argv while the application lives, which is why they are
    // members and not locals.
    for (std::string& arg : args_) {
        argv_.push_back(arg.data());
    }
    argv_.push_back(nullptr);
    // Qt's own notes (no runtime folder, a painter that could not start) are not the program's
    // messages: the failure itself is raised as an Error.
    previous_handler_ = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            // Critical and fatal messages still reach stderr; debug, info and warning ones are
            // dropped. The handler applies to the whole process until the destructor puts the
            // former one back.
            if (type == QtCriticalMsg || type == QtFatalMsg) {
                std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            }
        });
    app_ = std::make_unique<QGuiApplication>(argc_, argv_.data());
}

GuiApplicationScope::~GuiApplicationScope() {
    if (app_) {
        // The application goes first, so that messages from its shutdown still meet the filtering
        // handler. When the constructor found an existing application, app_ is empty and neither
        // step runs.
        app_.reset();
        qInstallMessageHandler(previous_handler_);
    }
}

QImage builtInPicture() {
    // A door with a person inside it.
    QImage image(168, 152, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it has to be cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 8-wide stroke falls outside the outline: the door from x 30 to 138 covers 26 to
    // 142, still inside the 168-wide image.
    p.setPen(QPen(QColor(0x1f, 0x3a, 0x68), 8));
    p.setBrush(QColor(0xe8, 0xee, 0xf6));
    p.drawRoundedRect(QRectF(30, 8, 108, 136), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc6, 0x28, 0x28));
    p.drawEllipse(QPointF(84, 48), 17, 17);
    QPainterPath body;
    body.addRoundedRect(QRectF(58, 70, 52, 64), 22, 22);
    p.drawPath(body);
    return image;
}

QImage builtInLogo() {
    // The cairo painter draws the same shapes with the same coordinates, so a change here needs
    // its counterpart there to keep both prints alike.
    QImage image(560, 272, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x1f, 0x3a, 0x68);
    p.setPen(QPen(ink, 10));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8, 8, 544, 256), 36, 36);
    // A quill: a feather's outline and its shaft.
    QPainterPath feather;
    feather.moveTo(60, 220);
    feather.cubicTo(70, 120, 120, 60, 190, 40);
    feather.cubicTo(170, 110, 130, 170, 60, 220);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc6, 0x28, 0x28));
    p.drawPath(feather);
    p.setPen(QPen(ink, 6));
    p.drawLine(QPointF(50, 232), QPointF(150, 100));
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setBold(true);
    // A size in pixels ties the letters to the image's own coordinates, whatever the resolution of
    // the screen or printer.
    font.setPixelSize(70);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(190, 60, 350, 110), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Quillmere"));
    font.setBold(false);
    font.setPixelSize(34);
    p.setFont(font);
    p.drawText(QRectF(196, 160, 350, 60), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("presence report"));
    return image;
}

QStringList logoFiles() {
    QStringList files;
    for (const std::filesystem::path& path : logoPaths()) {
        files << QString::fromStdString(path.string());
    }
    return files;
}

QImage reportLogo() {
    for (const QString& file : logoFiles()) {
        QImage logo;
        // A folder named logo.png or a file that does not load is passed over, and the next path
        // gets its turn.
        if (QFileInfo(file).isFile() && logo.load(file) && !logo.isNull()) {
            return logo;
        }
    }
    return builtInLogo();
}

void setReportPageLayout(QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
}

std::vector<Page> layoutFor(const ReportContent& content, QPaintDevice& device) {
    const DeviceMeasure measure(device);
    // The lambda borrows the measuring object, which lives until the layout has been returned.
    return layoutReport(content, [&measure](std::string_view text, FontStyle style) {
        return measure(text, style);
    });
}

void paintReport(QPagedPaintDevice& device, const std::vector<Page>& pages, const QImage& logo) {
    QPainter painter;
    if (!painter.begin(&device)) {
        throw Error(ErrorKind::store, "The report cannot be painted on this device");
    }
    // The reverse of the measuring factor: at 1200 dpi one report unit is 12.5 pixels.
    const double scale = device.logicalDpiX() / 96.0;
    const std::array<QFont, 4> fonts = {reportFont(kStyles[0]), reportFont(kStyles[1]),
                                        reportFont(kStyles[2]), reportFont(kStyles[3])};
    const QImage picture = builtInPicture();
    // The pen is one report unit wide at any resolution. It is set once here, and paintPage relies
    // on it and on the empty brush for its lines and squares.
    painter.setPen(QPen(Qt::black, scale));
    painter.setBrush(Qt::NoBrush);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The device already stands on a page when painting begins, so a new one is asked for only
        // between pages and no blank page follows the last.
        if (i > 0 && !device.newPage()) {
            painter.end();
            throw Error(ErrorKind::store, "The report cannot go on to a new page");
        }
        paintPage(painter, pages[i], scale, picture, logo, fonts);
    }
    // Closing the painter can fail as well, so success is known only after this.
    if (!painter.end()) {
        throw Error(ErrorKind::store, "The report could not be finished");
    }
}

void writeReportPdf(const QString& path, const ReportContent& content) {
    QPdfWriter pdf(path);
    setReportPageLayout(pdf);
    pdf.setCreator(QStringLiteral("Quillmere"));
    pdf.setTitle(QString::fromStdString(content.header));
    try {
        // The layout is an argument and so is complete before painting begins. A path that cannot
        // be created shows up when the painter opens the device, and the handler below replaces
        // that error with one naming the file.
        paintReport(pdf, layoutFor(content, pdf), reportLogo());
    } catch (const Error&) {
        throw Error(ErrorKind::store, "Cannot write the PDF file \"" + path.toStdString() + "\"");
    }
}

} // namespace quillmere::report
