/*
 * Writes the report as a PDF with cairo alone. The file's surface is opened first, the texts are
 * measured on a small throwaway surface to lay out the pages, and each page is then drawn in
 * report units under a transform that turns them into points. Measuring and painting go through
 * the same font selection and the same UTF-8 repair, which keeps the laid-out widths and the drawn
 * ones in step. Cairo records a failure as a status on its objects and throws nothing, so the
 * statuses are checked after opening and again after finishing.
 */
#include "painter/report_pdf_file.h"

#include "core/base/error.h"
#include "core/base/text.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>
#include <system_error>

namespace quillmere::report {

namespace {

// Report units are 1/96 inch; a PDF point is 1/72 inch.
constexpr double kPointsPerUnit = 72.0 / 96.0;
// 10 pt in report units.
constexpr double kFontSizeUnits = kFontPointSize / kPointsPerUnit;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

bool isBold(FontStyle style) {
    return style == FontStyle::Bold || style == FontStyle::BoldUnderline;
}

// The font selection used here has no underline, so paintText draws the line itself for these
// styles.
bool isUnderlined(FontStyle style) {
    return style == FontStyle::Underline || style == FontStyle::BoldUnderline;
}

// Arial where it is installed; fontconfig gives Liberation Sans, which has the same metrics, in
// its place.
void selectFont(cairo_t* cr, FontStyle style) {
    cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL,
                           isBold(style) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSizeUnits);
}

// `text` with U+FFFD in place of each byte that is not part of a valid UTF-8 sequence: cairo
// refuses broken UTF-8 and would fail the whole file for one such name or header.
std::string validUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decodeUtf8At(text, at);
        // A length of 0 marks a byte that starts no valid character. Only that byte is skipped, so
        // a valid character right after it survives: the bytes 4A FF 6E become J, U+FFFD, n, five
        // bytes in place of three.
        if (c.length == 0) {
            valid += "\xEF\xBF\xBD";
            ++at;
        } else {
            valid.append(text.substr(at, c.length));
            at += c.length;
        }
    }
    return valid;
}

// Needs the font selected beforehand. The advance counts spaces at the end of the text, which the
// width of the inked area would leave out.
double advance(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, validUtf8(text).c_str(), &extents);
    return extents.x_advance;
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a new sub-path, the first arc would be joined by a line to whatever point was
    // current before.
    cairo_new_sub_path(cr);
    // The y axis points down, so -pi/2 is the top. The arcs run clockwise from the top right
    // corner, and cairo adds the straight sides between them. The path is left for the caller to
    // fill or stroke.
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
}

void setColour(cairo_t* cr, unsigned rgb) {
    // Each byte becomes a share of 255: 0x1f3a68 gives 31, 58 and 104 over 255.
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
}

constexpr unsigned kInk = 0x1f3a68;
constexpr unsigned kRed = 0xc62828;

// The built-in pictures, drawn as the desktop's painter draws them, in their own 168 x 152 and
// 560 x 272 boxes.
struct Drawing {
    // The box whose coordinates the draw function uses; fitInto scales from this size to the
    // item's box.
    double width;
    double height;
    void (*draw)(cairo_t*);
};

// A door with a person inside it.
void drawDoor(cairo_t* cr) {
    roundedRectangle(cr, 30, 8, 108, 136, 8);
    setColour(cr, 0xe8eef6);
    // The path is kept for the stroke that follows. Stroking second lets the frame's inner half
    // cover the edge of the fill.
    cairo_fill_preserve(cr);
    setColour(cr, kInk);
    cairo_set_line_width(cr, 8);
    cairo_stroke(cr);
    setColour(cr, kRed);
    // The stroke before this has emptied the path, so no line runs from the door frame to the
    // head.
    cairo_arc(cr, 84, 48, 17, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    roundedRectangle(cr, 58, 70, 52, 64, 22);
    cairo_fill(cr);
}

// The word "Quillmere" beside a quill; its words are shapes, a picture's, not text of the page.
void drawLogo(cairo_t* cr) {
    roundedRectangle(cr, 8, 8, 544, 256, 36);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    setColour(cr, kInk);
    cairo_set_line_width(cr, 10);
    cairo_stroke(cr);
    cairo_move_to(cr, 60, 220);
    cairo_curve_to(cr, 70, 120, 120, 60, 190, 40);
    cairo_curve_to(cr, 170, 110, 130, 170, 60, 220);
    setColour(cr, kRed);
    cairo_fill(cr);
    setColour(cr, kInk);
    cairo_set_line_width(cr, 6);
    cairo_move_to(cr, 50, 232);
    cairo_line_to(cr, 150, 100);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 70);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // Cairo places text by its baseline, so this centres the line in a strip 110 high that starts
    // at y 60. With an ascent of 64 and a descent of 16 the baseline is 60 + 15 + 64 = 139.
    cairo_move_to(cr, 190, 60 + (110 - font.ascent - font.descent) / 2 + font.ascent);
    cairo_text_path(cr, "Quillmere");
    cairo_fill(cr);
    cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 34);
    // The smaller font has its own ascent and descent, so they are read again before the second
    // line is placed.
    cairo_font_extents(cr, &font);
    cairo_move_to(cr, 196, 160 + (60 - font.ascent - font.descent) / 2 + font.ascent);
    cairo_text_path(cr, "presence report");
    cairo_fill(cr);
}

// Scales the current drawing space so that a `width` x `height` picture fills `item`'s box with
// its proportions kept, centred.
void fitInto(cairo_t* cr, const Item& item, double width, double height) {
    // A 168 x 152 picture in an 84 x 100 box gets min(0.5, 0.66) = 0.5 and becomes 84 x 76, moved
    // down by 12 to sit in the middle.
    const double scale = std::min(item.w / width, item.h / height);
    // Moving comes before scaling, so the offset is counted in report units and not in the
    // picture's own.
    cairo_translate(cr, item.x + (item.w - width * scale) / 2,
                    item.y + (item.h - height * scale) / 2);
    cairo_scale(cr, scale, scale);
}

void paintDrawing(cairo_t* cr, const Item& item, const Drawing& drawing) {
    // Saving and restoring keeps the picture's scale, colour, font and line width from reaching
    // the next item.
    cairo_save(cr);
    fitInto(cr, item, drawing.width, drawing.height);
    drawing.draw(cr);
    cairo_restore(cr);
}

void paintImage(cairo_t* cr, const Item& item, cairo_surface_t* image) {
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    cairo_save(cr);
    fitInto(cr, item, width, height);
    cairo_set_source_surface(cr, image, 0, 0);
    // Paints everywhere, but the source is transparent outside the image, so only the fitted
    // picture leaves a mark.
    cairo_paint(cr);
    cairo_restore(cr);
}

void paintText(cairo_t* cr, const Item& item) {
    // The font comes first, because both the extents and the text width below are read from the
    // selected one.
    selectFont(cr, item.font);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double left = item.x + item.gap_left;
    // The same two units as in the Qt painter are kept free on the right. For x 10, w 100, a gap
    // of 4 and a text 30 wide, left is 14 and width 94; right-aligned text starts at 78 and ends
    // at 108, two short of the edge.
    const double width = item.w - item.gap_left - 2.0;
    const double text_width = advance(cr, item.text);
    double x = left;
    if (item.align == Align::Right) {
        x = left + width - text_width;
    } else if (item.align == Align::Center) {
        x = left + (width - text_width) / 2;
    }
    // Centres the font's full height, not the ink of this text, so words with and without
    // descenders share a baseline in boxes of equal height.
    const double baseline = item.y + (item.h - font.ascent - font.descent) / 2 + font.ascent;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, validUtf8(item.text).c_str());
    if (isUnderlined(item.font) && !item.text.empty()) {
        const double thickness = kFontSizeUnits / 14.0;
        cairo_set_line_width(cr, thickness);
        // Showing the text has moved the current point to its end, so the underline has to go back
        // to x. At 10 pt the line is about 0.95 unit thick and 1.5 units below the baseline.
        cairo_move_to(cr, x, baseline + kFontSizeUnits / 9.0);
        cairo_line_to(cr, x + text_width, baseline + kFontSizeUnits / 9.0);
        cairo_stroke(cr);
    }
}

void paintPage(cairo_t* cr, const Page& page, cairo_surface_t* logo) {
    // These sizes have to match the coordinates used inside drawDoor and drawLogo; otherwise the
    // picture is scaled wrongly or sits off centre.
    static constexpr Drawing kDoor{168, 152, drawDoor};
    static constexpr Drawing kLogo{560, 272, drawLogo};
    for (const PlacedBand& band : page.bands) {
        for (const Item& item : band.items) {
            switch (item.kind) {
            case ItemKind::Text:
                paintText(cr, item);
                break;
            case ItemKind::Picture:
                paintDrawing(cr, item, kDoor);
                break;
            case ItemKind::Logo:
                if (logo != nullptr) {
                    paintImage(cr, item, logo);
                } else {
                    paintDrawing(cr, item, kLogo);
                }
                break;
            case ItemKind::Square:
            case ItemKind::TickedSquare:
                // Colour and width are set for each item, since an underlined text before it
                // leaves a different line width behind.
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_set_line_width(cr, 1);
                cairo_rectangle(cr, item.x, item.y, item.w, item.h);
                // The tick joins the square's path as a second sub-path, so one stroke draws both.
                if (item.kind == ItemKind::TickedSquare) {
                    // The tick of an accounted person, as the desktop's print draws it.
                    cairo_move_to(cr, item.x + 0.2 * item.w, item.y + 0.5 * item.h);
                    cairo_line_to(cr, item.x + 0.42 * item.w, item.y + 0.78 * item.h);
                    cairo_line_to(cr, item.x + 0.82 * item.w, item.y + 0.2 * item.h);
                }
                cairo_stroke(cr);
                break;
            case ItemKind::Line:
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_set_line_width(cr, 1);
                cairo_move_to(cr, item.x, item.y);
                cairo_line_to(cr, item.x + item.w, item.y);
                cairo_stroke(cr);
                break;
            }
        }
    }
}

// The first of logoPaths() that reads as a PNG picture; none when no file does.
Surface readLogo() {
    for (const std::filesystem::path& path : logoPaths()) {
        std::error_code error;
        // With an error code, a path that cannot be examined counts as no file and does not throw.
        if (!std::filesystem::is_regular_file(path, error)) {
            continue;
        }
        Surface image(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
        // Cairo returns a surface object even when reading fails, so the status tells the outcome
        // and the pointer does not. The size checks keep fitInto from dividing by zero.
        if (cairo_surface_status(image.get()) == CAIRO_STATUS_SUCCESS &&
            cairo_image_surface_get_width(image.get()) > 0 &&
            cairo_image_surface_get_height(image.get()) > 0) {
            return image;
        }
    }
    // An empty pointer makes paintPage draw the built-in logo; its deleter is not called.
    return {nullptr, cairo_surface_destroy};
}

} // namespace

std::vector<Page> layoutForPdfFile(const ReportContent& content) {
    // A surface to measure on: text widths do not depend on the surface.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), cairo_destroy);
    // The widths the PDF sets, not whole pixels of this surface.
    std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
        cairo_font_options_create(), cairo_font_options_destroy);
    // With hinted metrics an advance of 6.67 could count as 7, and forty such letters would come
    // out about 13 units too wide.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr.get(), options.get());
    return layoutReport(content, [&cr](std::string_view text, FontStyle style) {
        // The style can change from one text to the next, so the font is selected before each
        // measurement.
        selectFont(cr.get(), style);
        return advance(cr.get(), std::string(text));
    });
}

void writeReportPdfFile(const std::string& path, const ReportContent& content) {
    const PageGeometry page;
    const auto cannotWrite = [&path](cairo_status_t status) {
        std::string message = "Cannot write the PDF file \"" + path + "\"";
        // A file that cannot be created says no more; any other failure says what cairo reports.
        if (status != CAIRO_STATUS_WRITE_ERROR && status != CAIRO_STATUS_FILE_NOT_FOUND) {
            message += std::string(": ") + cairo_status_to_string(status);
        }
        return Error(ErrorKind::store, message);
    };
    // Cairo takes the page size in points: 96 units become 72.
    Surface surface(cairo_pdf_surface_create(path.c_str(), page.width * kPointsPerUnit,
                                             page.height * kPointsPerUnit),
                    cairo_surface_destroy);
    // A file that cannot be opened is reported here, before any layout work is done.
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS) {
        throw cannotWrite(status);
    }
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                   validUtf8(content.header).c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Quillmere");
    const std::vector<Page> pages = layoutForPdfFile(content);
    const Surface logo = readLogo();
    Context cr(cairo_create(surface.get()), cairo_destroy);
    for (const Page& each : pages) {
        // Each page starts from the untouched transform. Without the restore the scales would
        // multiply, and the second page would be drawn at 0.75 * 0.75 = 0.5625.
        cairo_save(cr.get());
        cairo_scale(cr.get(), kPointsPerUnit, kPointsPerUnit);
        // Comes after the scaling, so the margin is given in report units; item positions count
        // from inside it.
        cairo_translate(cr.get(), page.margin, page.margin);
        paintPage(cr.get(), each, logo.get());
        cairo_restore(cr.get());
        cairo_show_page(cr.get());
    }
    // The drawing's own failure, apart from the file's: a failed context leaves the surface
    // status clean.
    const cairo_status_t drawn = cairo_status(cr.get());
    cr.reset();
    // Finishing writes what is still pending and closes the file, so a write failure may appear
    // only in the status read after this.
    cairo_surface_finish(surface.get());
    // The drawing's failure is reported ahead of the surface's own status, and only after the file
    // has been closed.
    if (drawn != CAIRO_STATUS_SUCCESS) {
        throw cannotWrite(drawn);
    }
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS) {
        throw cannotWrite(status);
    }
}

} // namespace quillmere::report
