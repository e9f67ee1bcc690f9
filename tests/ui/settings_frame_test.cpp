// The settings frame driven by its controls against the BioStar 2 simulator: first start, a
// successful login test, Enter in the password field, show/hide password, the question about an
// untrusted certificate, the message when the store cannot be opened, window geometry.

#include "../settings/temp_config.h"
#include "bs2sim/server.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/app_identity.h"
#include "core/settings/connection.h"
#include "core/settings/registry.h"
#include "ui/settings/settings_frame.h"
#include "ui/widgets/dialogs.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Drives a SettingsFrame inside a plain form, with simulated servers to log in to. A test starts a
// server and seeds the store where it needs them, calls initialize(), which tries a stored
// connection, and then fills the fields and clicks the test button or presses Enter. The outcome
// is read from the header's text and colour, the block's Tag, the panel signal, the recorded
// dialogs, the store and the server's request log. A login that works is expected to turn the Tag
// to 1 and the header green; a failed one gives 0 and red. kPassword is both what the servers
// accept and what stored values and error texts are compared with.
const char* const kPassword = "s3cret pass";

// Holds the form, the frame in it and the recorders for dialogs and panel signals. The fixture
// does not call initialize() itself, because a test has to seed the store before the frame reads
// it.
class AppConfigTest : public ::testing::Test {
protected:
    testing::TempConfigDir config_;
    // Takes the place of real message boxes: it records what would be shown and answers questions
    // from a script, so no test waits for a person.
    ScopedScriptedDialogs dialogs_;
    QWidget form_;
    QPushButton access_{QStringLiteral("application_button")};
    // The form is the parent and deletes the frame with itself, so there is no delete here.
    SettingsFrame* frame_ = new SettingsFrame(&form_);
    // Attached as soon as the frame exists, so signals sent during initialize() are recorded too.
    // It has to be declared after frame_, which it connects to.
    QSignalSpy panel_{frame_, &SettingsFrame::bottomPanelVisibilityChanged};

    template <typename T> T* child(const char* name) {
        T* found = frame_->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QLabel* header() { return child<QLabel>("connection_header"); }
    // The colour carries the state as ARGB: 0xFF00008B (dark blue) for the first prompt,
    // 0xFF008000 (green) for a login that passed, 0xFFFF0000 (red) for a failure.
    QRgb headerArgb() { return header()->palette().color(QPalette::WindowText).rgba(); }
    // Reads the dynamic property the frame keeps on the block. A property that was not set also
    // reads as 0, since an invalid QVariant converts to 0.
    int tag() { return child<QWidget>("connection_block")->property("Tag").toInt(); }
    // Gives the argument of the latest signal. No signal at all also gives false, so a test that
    // must tell the two apart checks panel_ for being empty first.
    bool lastPanelVisible() { return !panel_.isEmpty() && panel_.last().at(0).toBool(); }

    // Opens the store anew for each read, so a test sees what was written there and not what the
    // frame holds in memory.
    std::string stored(const char* name) {
        return SettingsStore(settingsFolder(), true).readString(name);
    }
    std::vector<SettingValue> storedValues() {
        return SettingsStore(settingsFolder(), true).values();
    }

    // The server accepts kPassword, so a test makes a login fail by typing something else or by
    // setting a fault.
    static bs2sim::ServerOptions serverOptions(bool https) {
        bs2sim::ServerOptions options;
        options.https = https;
        options.password = kPassword;
        return options;
    }
    // The smallest useful site: these tests look at logins, not at devices or events.
    static bs2sim::Site site() {
        return bs2sim::generateSite({.devices = 1, .users = 2, .events_per_device = 1});
    }
    // Counts log entries by path and does not look at how the server answered them.
    static size_t logins(const bs2sim::Server& server) {
        size_t count = 0;
        for (const bs2sim::RecordedRequest& request : server.requests()) {
            count += request.path == "/api/login" ? 1 : 0;
        }
        return count;
    }

    // Only fills the fields; the test itself starts with a click or Enter. The port is read from
    // the server object because tests may run several servers at once.
    void enterConnection(const bs2sim::Server& server, bool https, const QString& password) {
        child<QRadioButton>(https ? "https" : "http")->setChecked(true);
        edit("address")->setText(QStringLiteral("127.0.0.1"));
        edit("port")->setText(QString::number(server.port()));
        edit("login_id")->setText(QStringLiteral("admin"));
        edit("password")->setText(password);
    }
};

TEST_F(AppConfigTest, FirstStartWithAnEmptyStoreAsksForTheServersAddressAndTriesNothing) {
    // False means there is no working connection yet. The last two numbers are the window size
    // used when no geometry is stored.
    EXPECT_FALSE(frame_->initialize(&form_, true, &access_, 472, 586));

    EXPECT_EQ(form_.windowTitle(), QStringLiteral("Quillmere - Biostar2 (V.2.2.0)"));
    EXPECT_EQ(access_.text(), QStringLiteral(">> Quillmere Configuration >>"));
    EXPECT_EQ(form_.size(), QSize(472, 586));
    EXPECT_TRUE(child<QRadioButton>("https")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("http")->isChecked());
    // No address is guessed: the operator types the server's.
    EXPECT_TRUE(edit("address")->text().isEmpty());
    EXPECT_EQ(edit("port")->text(), QStringLiteral("443"));
    EXPECT_EQ(edit("ta_port")->text(), QStringLiteral("3002"));
    // The field holds its default although it is hidden. isVisibleTo() is asked because
    // isVisible() would be false for every field while the form is not shown.
    EXPECT_FALSE(edit("ta_port")->isVisibleTo(frame_));
    EXPECT_EQ(edit("login_id")->placeholderText(), QStringLiteral("<Admin. 'Login Id'>"));
    EXPECT_EQ(edit("password")->placeholderText(), QStringLiteral("<Admin. - 'Password'>"));
    EXPECT_EQ(edit("password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QPushButton>("test_login")->text(),
              QStringLiteral("Try Biostar2 local API Login "));

    // A prompt, not a failure in red.
    EXPECT_EQ(header()->text(), QStringLiteral("Enter the address of the BioStar 2 server"));
    EXPECT_EQ(headerArgb(), 0xFF00008Bu);
    EXPECT_FALSE(child<QLabel>("connection_error")->isVisible());
    EXPECT_EQ(tag(), 0);
    EXPECT_FALSE(access_.isEnabled());
    // Makes sure the frame did report the panel's state, as lastPanelVisible() would be false
    // without a signal as well.
    ASSERT_FALSE(panel_.isEmpty());
    EXPECT_FALSE(lastPanelVisible());
    EXPECT_FALSE(frame_->mustEnd());
    EXPECT_NE(frame_->sharedClient(), nullptr);
    // Defaults such as port 443 live in the fields only; a start without a tested connection
    // writes nothing.
    EXPECT_THAT(storedValues(), IsEmpty());
    EXPECT_THAT(dialogs_->shown(), IsEmpty()); // the failure itself is not shown
}

TEST_F(AppConfigTest, StoredConnectionPassesAtStartAndThePasswordIsNotShownBack) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    {
        // The inner block closes this store before initialize() opens its own.
        SettingsStore registry(settingsFolder(), true);
        // The leading false chooses plain http, which the radio button checked below confirms.
        ConnectionFields fields{false,  "127.0.0.1", std::to_string(server.port()),
                                "3000", "admin",     kPassword};
        saveConnection(registry, fields, {});
    }

    EXPECT_TRUE(frame_->initialize(&form_, true, &access_, 472, 586));
    EXPECT_EQ(header()->text(), QStringLiteral("BIOSTAR2 API COMMUNICATION"));
    EXPECT_EQ(headerArgb(), 0xFF008000u);
    EXPECT_EQ(tag(), 1);
    EXPECT_TRUE(access_.isEnabled());
    EXPECT_TRUE(lastPanelVisible());
    EXPECT_TRUE(child<QRadioButton>("http")->isChecked());
    EXPECT_EQ(edit("port")->text().toStdString(), std::to_string(server.port()));
    EXPECT_EQ(edit("login_id")->text(), QStringLiteral("admin"));
    EXPECT_EQ(edit("password")->text(), QStringLiteral(""));
    // One login for the whole start: the session opened by the start-up test is the one handed on
    // in sharedClient().
    EXPECT_EQ(logins(server), 1u);
    ASSERT_NE(frame_->sharedClient(), nullptr);
    EXPECT_FALSE(
        frame_->sharedClient()->bs_session_id.empty()); // logged in, ready for the main window

    // Trying again without retyping the password fails and keeps the stored connection.
    const std::string storedPassword = stored("bs2-password");
    // The password field is still empty, so this click tests a blank password. The other fields
    // hold valid values, which leaves the password as the only cause of the failure.
    QTest::mouseClick(child<QPushButton>("test_login"), Qt::LeftButton);
    EXPECT_EQ(tag(), 0);
    EXPECT_EQ(header()->text(), QStringLiteral("BIOSTAR2 API COMMUNICATION - UNAVAILABLE"));
    EXPECT_FALSE(access_.isEnabled());
    EXPECT_FALSE(lastPanelVisible());
    // Only a test that passes may replace what is stored; a failed one must leave the working
    // password for the next start.
    EXPECT_EQ(stored("bs2-password"), storedPassword);
}

// A stored password the system keyring cannot give back (no keyring here, or its item gone):
// the window opens on the connection page saying why, sends no login without the password, and
// a password typed again is tested as any other.
TEST_F(AppConfigTest, APasswordTheKeyringCannotGiveIsAskedForAgainWithoutALogin) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    {
        SettingsStore registry(settingsFolder(), true);
        ConnectionFields fields{false,  "127.0.0.1", std::to_string(server.port()),
                                "3000", "admin",     kPassword};
        saveConnection(registry, fields, {});
        // Overwrites just the password after a complete save, so that address, port and login are
        // valid and the lookup in the keyring is the one thing that can fail.
        registry.writeString("bs2-password", "keyring:no-such-item");
    }

    EXPECT_FALSE(frame_->initialize(&form_, true, &access_, 472, 586));
    EXPECT_FALSE(frame_->mustEnd());
    // The reason belongs on the page, in connection_error, not in a message box.
    EXPECT_THAT(dialogs_->shown(), IsEmpty());
    EXPECT_EQ(header()->text(), QStringLiteral("BIOSTAR2 API COMMUNICATION - UNAVAILABLE"));
    EXPECT_THAT(child<QLabel>("connection_error")->text().toStdString(),
                HasSubstr("system keyring"));
    EXPECT_EQ(logins(server), 0u);
    EXPECT_FALSE(access_.isEnabled());

    edit("password")->setText(QString::fromUtf8(kPassword));
    QTest::mouseClick(child<QPushButton>("test_login"), Qt::LeftButton);
    EXPECT_EQ(header()->text(), QStringLiteral("BIOSTAR2 API COMMUNICATION"));
    EXPECT_EQ(logins(server), 1u);
    // The passed test stored the typed password again, so the dead keyring reference is gone.
    EXPECT_NE(stored("bs2-password"), "keyring:no-such-item");
}

TEST_F(AppConfigTest, TheLoginTestRunsOffTheInterfaceThreadWithTheButtonBusy) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    frame_->initialize(&form_, true, &access_, 472, 586);
    enterConnection(server, false, QString::fromUtf8(kPassword));
    // Set after initialize(), so the delay applies to the login started by the click. The look at
    // 100 ms falls well inside the 300 ms the server holds back its answer.
    server.setFault("login=delay:300");
    // Both flags start at the opposite of what is expected, so a timer that never fired would fail
    // the checks below.
    bool looked = false;
    bool buttonEnabled = true;
    QString caption;
    // Has to be armed before the click: mouseClick() comes back only when the login test is over,
    // and by then the button is enabled again.
    QTimer::singleShot(100, frame_, [&] {
        looked = true; // the event loop runs while the server has not answered
        buttonEnabled = child<QPushButton>("test_login")->isEnabled();
        caption = child<QPushButton>("test_login")->text();
        EXPECT_TRUE(frame_->testing());
        EXPECT_FALSE(edit("address")->isEnabled());
    });
    QTest::mouseClick(child<QPushButton>("test_login"), Qt::LeftButton);
    EXPECT_TRUE(looked);
    EXPECT_FALSE(buttonEnabled);
    EXPECT_EQ(caption, QStringLiteral("Testing the login ..."));
    // Checked right after the click with no extra waiting, which holds only because the click
    // handler keeps events running until the result is in.
    EXPECT_EQ(tag(), 1);
    EXPECT_FALSE(frame_->testing());
    EXPECT_TRUE(child<QPushButton>("test_login")->isEnabled());
    EXPECT_EQ(child<QPushButton>("test_login")->text(),
              QStringLiteral("Try Biostar2 local API Login "));
}

TEST_F(AppConfigTest, EnterInThePasswordFieldRunsTheTestAndStoresTheConnection) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    frame_->initialize(&form_, true, &access_, 472, 586);
    enterConnection(server, false, QString::fromUtf8(kPassword));

    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tried.
    // The fields already hold a connection that works, so a test started by mistake would show up
    // as a login.
    QTest::keyClick(edit("login_id"), Qt::Key_Return);
    QTest::keyClick(edit("port"), Qt::Key_Enter);
    EXPECT_EQ(logins(server), 0u); // Enter elsewhere does not test
    EXPECT_EQ(tag(), 0);

    QTest::keyClick(edit("password"), Qt::Key_Return);
    EXPECT_EQ(logins(server), 1u);
    EXPECT_EQ(tag(), 1);
    EXPECT_EQ(headerArgb(), 0xFF008000u);
    EXPECT_TRUE(access_.isEnabled());
    EXPECT_TRUE(lastPanelVisible());
    EXPECT_EQ(stored("bs2-api-protocol"), "http");
    EXPECT_EQ(stored("bs2-api-url"), "http://127.0.0.1:" + std::to_string(server.port()) + "/api/");
    EXPECT_EQ(stored("bs2-userid"), "admin");
    EXPECT_NE(stored("bs2-password"), "");
    EXPECT_NE(stored("bs2-password"), kPassword); // encoded, never in clear
}

TEST_F(AppConfigTest, AFailedTestSaysWhyUnderTheRedHeader) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    bs2sim::Server secure(site());
    // A second server with https for the certificate row; the other rows use the plain one or no
    // server at all.
    secure.start(serverOptions(true));
    frame_->initialize(&form_, true, &access_, 472, 586);
    auto* reason = child<QLabel>("connection_error");
    const auto test = [this] {
        QTest::mouseClick(child<QPushButton>("test_login"), Qt::LeftButton);
    };
    // Each row brings the frame, the store or a server into one failing state, and says holds a
    // part of the message that state must produce.
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* says;
    };
    // The rows run in this order and build on each other: "timeout" does not fill the fields but
    // uses the connection entered by "HTTP status", and the last row undoes the timeout setting.
    // Moving a row means checking what it takes over from the one before.
    const Case cases[] = {
        {"refused login", [&] { enterConnection(server, false, QStringLiteral("wrong")); },
         "Invalid Login"},
        {"no server",
         [&] {
             enterConnection(server, false, QString::fromUtf8(kPassword));
             // Comes after enterConnection(), which would otherwise put the server's real port
             // back.
             edit("port")->setText(QStringLiteral("1"));
         },
         "Failed to connect to 127.0.0.1 port 1"},
        {"HTTP status",
         [&] {
             // Replaces port 1 from the row before; the server is reached again, and the fault
             // makes it answer the login with status 503.
             enterConnection(server, false, QString::fromUtf8(kPassword));
             server.setFault("login=status:503");
         },
         "HTTPProtocolError:503"},
        {"timeout",
         [&] {
             // The limit of 1 runs out before the answer, which is held back for 1300 ms. The new
             // fault takes the place of the 503.
             SettingsStore(settingsFolder(), true).writeInteger("bs2-api-timeout", 1);
             server.setFault("login=delay:1300");
         },
         "Timeout was reached"},
        {"untrusted certificate",
         [&] {
             // Takes back the short limit so that only the certificate can fail in this row, and
             // so that the good login after the loop is not cut off.
             SettingsStore(settingsFolder(), true).deleteValue("bs2-api-timeout");
             // An empty fault restores normal logins on the plain server, which the passing test
             // after the loop depends on.
             server.setFault("login=");
             enterConnection(secure, true, QString::fromUtf8(kPassword));
         },
         "SSL certificate problem"},
    };
    for (const Case& c : cases) {
        c.set();
        test();
        EXPECT_EQ(tag(), 0) << c.name;
        EXPECT_EQ(headerArgb(), 0xFFFF0000u) << c.name;
        EXPECT_TRUE(reason->isVisibleTo(frame_)) << c.name;
        EXPECT_THAT(reason->text().toStdString(), HasSubstr(c.says)) << c.name;
        // The message is put on screen, so it must not carry the password that was typed.
        EXPECT_THAT(reason->text().toStdString(), Not(HasSubstr(kPassword))) << c.name;
    }
    enterConnection(server, false, QString::fromUtf8(kPassword));
    test();
    EXPECT_EQ(tag(), 1);
    // A passed test also hides the reason left by the last failure.
    EXPECT_FALSE(reason->isVisibleTo(frame_));
}

TEST_F(AppConfigTest, ShowHidePasswordButtonTogglesTheMask) {
    QAction* show = frame_->findChild<QAction*>(QStringLiteral("show_password"));
    // Fatal, unlike the check in child(), because show is used right away.
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(edit("password")->actions().contains(show)); // inside the edit
    // Works without initialize(): the action is connected when the frame is constructed, and the
    // field starts out masked.
    show->trigger();
    EXPECT_EQ(edit("password")->echoMode(), QLineEdit::Normal);
    show->trigger();
    EXPECT_EQ(edit("password")->echoMode(), QLineEdit::Password);
}

TEST_F(AppConfigTest, UntrustedCertificateIsTrustedOnlyWhenTheOperatorSaysYes) {
    bs2sim::Server server(site());
    server.start(serverOptions(true));
    frame_->initialize(&form_, true, &access_, 472, 586);
    // Forgets whatever initialize() may have shown, so the counts below cover the click alone.
    dialogs_->clear();
    enterConnection(server, true, QString::fromUtf8(kPassword));

    // The answer must be queued before the click, because the question comes up while the click is
    // being handled.
    dialogs_->answerNext(false);
    QTest::mouseClick(child<QPushButton>("test_login"), Qt::LeftButton);
    ASSERT_EQ(dialogs_->shown().size(), 1u);
    EXPECT_EQ(dialogs_->shown()[0].kind, ScriptedDialogs::Kind::Question);
    // The question names the key's pin so that the operator can compare it with the server's own.
    EXPECT_THAT(dialogs_->shown()[0].text.toStdString(), HasSubstr(server.pin()));
    EXPECT_THAT(dialogs_->shown()[0].text.toStdString(), HasSubstr("Subject: "));
    EXPECT_THAT(dialogs_->shown()[0].text.toStdString(), HasSubstr("Trust this server?"));
    EXPECT_EQ(tag(), 0);
    EXPECT_EQ(headerArgb(), 0xFFFF0000u);
    // After a No, neither the pin nor the connection is kept.
    EXPECT_THAT(storedValues(), IsEmpty());
    EXPECT_EQ(logins(server), 0u); // nothing sent over the untrusted link

    dialogs_->clear();
    dialogs_->answerNext(true);
    QTest::mouseClick(child<QPushButton>("test_login"), Qt::LeftButton);
    EXPECT_EQ(dialogs_->shown().size(), 1u);
    EXPECT_EQ(tag(), 1);
    EXPECT_EQ(headerArgb(), 0xFF008000u);
    // The pin from the question is stored together with the connection, and it is what lets later
    // tests go ahead without asking.
    EXPECT_EQ(stored("bs2-api-pinned-key"), server.pin());
    EXPECT_EQ(stored("bs2-api-protocol"), "https");
    // The log covers both clicks: none from the one answered No, one from the one answered Yes.
    EXPECT_EQ(logins(server), 1u);

    // Pinned, the next test asks nothing.
    dialogs_->clear();
    QTest::mouseClick(child<QPushButton>("test_login"), Qt::LeftButton);
    EXPECT_THAT(dialogs_->shown(), IsEmpty());
    EXPECT_EQ(tag(), 1);
}

TEST_F(AppConfigTest, AStoreThatCannotBeOpenedEndsTheProgram) {
    // The file is written directly, not through a SettingsStore, so its folder has to be created
    // first.
    std::filesystem::create_directories(config_.folder());
    // Content that does not open as a settings store, kept simple enough to be compared byte for
    // byte at the end.
    testing::writeBytes(config_.file(), std::string(3000, '\x5a') + "\n\x01");
    // Attached before initialize(), which sends the signal while it runs.
    QSignalSpy ends(frame_, &SettingsFrame::programMustEnd);

    EXPECT_FALSE(frame_->initialize(&form_, true, &access_, 472, 586));
    EXPECT_EQ(ends.count(), 1);
    EXPECT_TRUE(frame_->mustEnd());
    ASSERT_EQ(dialogs_->shown().size(), 1u);
    EXPECT_EQ(dialogs_->shown()[0].text,
              QStringLiteral("\"Quillmere - Biostar2\" must be executed as Administrator !"));
    // A store that could not be opened must be left as it was, not replaced by an empty one.
    EXPECT_EQ(testing::readBytes(config_.file()), std::string(3000, '\x5a') + "\n\x01");
}

TEST_F(AppConfigTest, GeometryIsRestoredOnTheDesktopAndSavedAtClose) {
    // The virtual geometry spans all screens, so a window on a second monitor still counts as
    // being on the desktop.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    {
        SettingsStore registry(settingsFolder(), true);
        // The left edge lies 50 pixels beyond the desktop's width, while top and size are usable.
        // Only the left is expected to change, to 0.
        saveWindowGeometry(registry, {{desktop.width() + 50, 20, 400, 300}, 0});
    }
    frame_->initialize(&form_, true, &access_, 472, 586);
    EXPECT_EQ(form_.pos(), QPoint(0, 20)); // off the right edge: back at left 0
    EXPECT_EQ(form_.size(), QSize(400, 300));

    form_.move(30, 40);
    form_.resize(500, 420);
    frame_->shutDown(&form_, true);
    // shutDown() lets go of the client as well as saving the geometry.
    EXPECT_EQ(frame_->sharedClient(), nullptr);
    SettingsStore registry(settingsFolder(), true);
    // The sizes 1 and 1 passed here differ from the expected ones, so a match shows that the
    // values came from the store.
    EXPECT_EQ(readWindowGeometry(registry, 1, 1), (WindowGeometry{{30, 40, 500, 420}, 0}));
}

TEST_F(AppConfigTest, AFirstStartOpensCentredAndAFramePastTheTopIsStoredAtTheEdge) {
    frame_->initialize(&form_, true, &access_, 472, 586);
    // The available geometry leaves out areas such as a taskbar, so the centre is that of the
    // usable space and not of the whole screen.
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(form_.size(), QSize(472, 586));
    // On a free area of 1920 x 1080 at 0,0 this gives x = (1920 - 472) / 2 = 724 and y = (1080 -
    // 586) / 2 = 247. The max() keeps a window larger than the area at its top left corner.
    EXPECT_EQ(form_.pos(), QPoint(free.x() + std::max(0, (free.width() - 472) / 2),
                                  free.y() + std::max(0, (free.height() - 586) / 2)));

    form_.move(-1, -20); // the title bar above the screen
    frame_->shutDown(&form_, true);
    SettingsStore registry(settingsFolder(), true);
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // The edge is that of the whole desktop. If it starts at 0,0, both values are stored as 0;
    // with a second screen on the left, starting at -1920, a left of -1 is a valid place and is
    // stored unchanged.
    EXPECT_EQ(registry.readInteger("Left"), std::max(-1, desktop.x()));
    EXPECT_EQ(registry.readInteger("Top"), std::max(-20, desktop.y()));
}

} // namespace
} // namespace quillmere
