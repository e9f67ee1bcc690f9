// The desktop application in Catalan and Spanish against the BioStar 2 simulator: after a grid
// run, every text of the report page (captions, check boxes, group titles, grid and count
// headers, tooltips, accessible names) differs from what the same control shows in English;
// only texts without a letter (the clock-type glyph, numbers) stay. The clock types the page
// stores and runs with stay the English words.

#include "../settings/temp_config.h"
#include "app/start_options.h"
#include "bs2sim/server.h"
#include "core/base/json.h"
#include "core/zones/device_settings.h"
#include "stored_site.h"
#include "ui/attendance/attendance_grid.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/dialogs.h"
#include "ui/zones/device_parameters_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>
#include <map>

namespace quillmere {
namespace {

// Ana punched in at the main entrance an hour ago.
std::string site() {
    const auto moment = [](int hours) {
        return QDateTime::currentDateTimeUtc()
            .addSecs(-3600 * hours)
            .toString(Qt::ISODate)
            .toStdString();
    };
    return R"({"now": ")" + moment(0) + R"(",
  "user_groups": [{"id": "1", "name": "Production"}],
  "users": [{"user_id": "2", "name": "Ana Puig", "user_group_id": "1"}],
  "zones": ["Plant"],
  "devices": [
    {"id": "541531001", "name": "Main Entrance", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"1": {"clock": "in", "zone": "Plant"}}}],
  "events": [{"datetime": ")" +
           moment(1) +
           R"(", "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 1}]
})";
}

// Where a control sits under `top`: object names, or class and place among like siblings.
QString pathOf(const QObject* object, const QObject* top) {
    QStringList parts;
    for (; object != nullptr && object != top; object = object->parent()) {
        QString part = object->objectName();
        if (part.isEmpty()) {
            int place = 0;
            if (const QObject* parent = object->parent()) {
                for (const QObject* sibling : parent->children()) {
                    if (sibling == object) {
                        break;
                    }
                    place += sibling->metaObject() == object->metaObject() ? 1 : 0;
                }
            }
            part = QString::fromLatin1(object->metaObject()->className()) + u'#' +
                   QString::number(place);
        }
        parts.prepend(part);
    }
    return parts.join(u'/');
}

// Every text a person reads or hears on the shown controls under `top`, by control and kind.
std::map<QString, QString> readTexts(const QWidget* top) {
    std::map<QString, QString> texts;
    const auto add = [&texts](const QString& key, const QString& text) {
        if (!text.isEmpty()) {
            texts[key] = text;
        }
    };
    for (const QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top)) {
            continue;
        }
        const QString key = pathOf(w, top);
        add(key + QStringLiteral(" tooltip"), w->toolTip());
        add(key + QStringLiteral(" accessible name"), w->accessibleName());
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            add(key + QStringLiteral(" text"), label->text());
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            add(key + QStringLiteral(" text"), button->text());
        }
        if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            add(key + QStringLiteral(" title"), group->title());
        }
        if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
            const QAbstractItemModel* model = view->model();
            for (int c = 0; model != nullptr && c < model->columnCount(); ++c) {
                const QString column = key + QStringLiteral(" header %1 ").arg(c);
                for (const int role :
                     {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)}) {
                    add(column + QString::number(role),
                        model->headerData(c, Qt::Horizontal, role).toString());
                }
            }
        }
    }
    return texts;
}

bool hasLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

class TranslationsTest : public ::testing::Test {
protected:
    void SetUp() override { server_ = testing::serveAndStoreSite(site()); }
    void TearDown() override { removeTranslations(); }

    static void removeTranslations() {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    // The report page's texts after a grid run, in `language`.
    std::map<QString, QString> reportPageIn(const QString& language) {
        removeTranslations();
        EXPECT_TRUE(app::installTranslations(language)) << language.toStdString();
        MainWindow window;
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 2000 && window.startUpPending(); ++i) {
            QTest::qWait(5);
        }
        auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("tabs"));
        EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("report_page"));
        QTest::mouseClick(window.findChild<QAbstractButton*>(QStringLiteral("update_report")),
                          Qt::LeftButton);
        EXPECT_TRUE(dialogs_->shown().empty()) << language.toStdString();
        // The run read Ana's "in" punch: the check box's caption is not the type it runs with.
        const QAbstractItemModel* grid =
            window.findChild<QAbstractItemView*>(QStringLiteral("grid"))->model();
        EXPECT_EQ(grid->rowCount(), 1) << language.toStdString();
        lastTicked_ = window.findChild<QCheckBox*>(QStringLiteral("show_clock_type_in"))->text();
        // The row's glyph says its clock type to a screen reader and in its tooltip.
        glyphSays_ = {grid->index(0, GlyphColumn).data(Qt::AccessibleTextRole).toString(),
                      grid->index(0, GlyphColumn).data(Qt::ToolTipRole).toString()};
        std::map<QString, QString> texts = readTexts(pages->currentWidget());
        for (auto& [key, text] :
             readTexts(window.findChild<QWidget*>(QStringLiteral("bottom_panel")))) {
            texts[QStringLiteral("panel/") + key] = text;
        }
        return texts;
    }

    testing::TempConfigDir config_;
    ScopedScriptedDialogs dialogs_;
    std::unique_ptr<bs2sim::Server> server_;
    QString lastTicked_;
    QStringList glyphSays_;
};

TEST_F(TranslationsTest, NoEnglishTextIsLeftOnTheReportPage) {
    const std::map<QString, QString> english = reportPageIn(QStringLiteral("en"));
    EXPECT_EQ(english.at(QStringLiteral("run_row/report_buttons/update_report text")),
              QStringLiteral("&Upd.Rep. (#1)"));
    ASSERT_GT(english.size(), 20U); // the walk reaches the page's controls
    EXPECT_EQ(glyphSays_, QStringList({QStringLiteral("in"), QStringLiteral("in")}));
    const struct {
        const char* language;
        const char* in; // the caption of the "in" check box
        const char* update;
    } cases[] = {{"ca", "entrada", "&Act. inf. (#1)"}, {"es", "entrada", "&Act. inf. (#1)"}};
    for (const auto& c : cases) {
        const QString language = QString::fromLatin1(c.language);
        const std::map<QString, QString> shown = reportPageIn(language);
        EXPECT_EQ(shown.size(), english.size()) << c.language;
        for (const auto& [key, text] : english) {
            const auto found = shown.find(key);
            ASSERT_NE(found, shown.end()) << c.language << ": " << key.toStdString();
            if (hasLetter(text)) {
                EXPECT_NE(found->second, text)
                    << c.language << ": " << key.toStdString() << " is still in English";
            }
        }
        EXPECT_EQ(lastTicked_, QString::fromUtf8(c.in)) << c.language;
        EXPECT_EQ(glyphSays_, QStringList({QString::fromUtf8(c.in), QString::fromUtf8(c.in)}))
            << c.language;
        EXPECT_EQ(shown.at(QStringLiteral("run_row/report_buttons/update_report text")),
                  QString::fromUtf8(c.update))
            << c.language;
    }
}

// The T&A parameters dialog's clock types in the operator's language; what is stored stays the
// English value.
TEST_F(TranslationsTest, TheClockTypesOfTheTnaDialogAreTranslated) {
    removeTranslations();
    ASSERT_TRUE(app::installTranslations(QStringLiteral("ca")));
    const std::string clock_types = mainWindowClockTypesJson();
    const JsonDocument document = JsonDocument::parse(clock_types);
    QStringList shown;
    QTimer::singleShot(0, [&shown] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* selector = dialog->findChild<QComboBox*>(QStringLiteral("key_clock_type"));
        ASSERT_NE(selector, nullptr);
        for (int i = 0; i < selector->count(); ++i) {
            shown << selector->itemText(i);
        }
        dialog->reject();
    });
    QWidget owner;
    DeviceParametersDialog::executeKeys(&owner, "1001", "Main", "1", 1, false, {}, true,
                                        document.root(), std::nullopt, 1);
    EXPECT_EQ(shown, QStringList({QStringLiteral("<sense ús>"), QStringLiteral("Entrada"),
                                  QStringLiteral("Sortida"), QStringLiteral("Recompte")}));
}

} // namespace
} // namespace quillmere
