#pragma once

// The settings frame: edits and tests the BioStar 2 connection, owns the program's one BioStar 2
// client, gates the rest of the application on the last login test, and restores and saves the
// main window's geometry. The rules (what is loaded, tested and stored) are the connection
// logic's; the frame shows them.

#include "core/settings/connection.h"
#include "frontend/login_test.h"

#include <QWidget>
#include <memory>
#include <string>

class QAbstractButton;
class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace quillmere {

class BioStarClient;

class SettingsFrame : public QWidget {
    Q_OBJECT

public:
    explicit SettingsFrame(QWidget* parent = nullptr);
    ~SettingsFrame() override;

    // Sets the window caption and the access button's caption, creates shared_client, restores the
    // window geometry inside the visible desktop, loads the stored connection, runs the login
    // test and empties the password field. True when the test succeeded; otherwise the frame is
    // put in its settings view. When the settings store cannot be opened or read, the
    // "... must be executed as Administrator !" message is shown, programMustEnd() is emitted
    // and the result is false.
    // With `test_later` the login test is left to startUpTest, run once the window shows: the
    // bottom panel stays hidden until then and the result is false.
    bool initialize(QWidget* form, bool require_login, QAbstractButton* application_button,
                    int default_width, int default_height, bool test_later = false);
    // The start-up login test, then the password field emptied; the settings view when it
    // failed. True when it succeeded.
    bool startUpTest(bool require_login);
    // True while a login test runs (off the user-interface thread).
    bool testing() const { return testing_; }
    // Connection mode: hides the bottom panel and shows the connection block.
    void showSettings(bool require_login, bool show_components);
    // Saves the window geometry when asked, then releases shared_client. Raises Error with the
    // message of what failed.
    void shutDown(QWidget* form, bool save_geometry);
    // Stores "WindowState", "Left", "Top", "Width" and "Height" of the form.
    void saveWindowGeometry(QWidget* form);

    // The login test with the entered values. When an HTTPS server presents a certificate that
    // is not trusted, the operator sees its subject and public-key pin and is asked whether to
    // trust it; Yes pins that key and tests again (the pin is stored with the connection only
    // when that test succeeds), No leaves everything as it was.
    void testLogin();

    // The program's BioStar 2 client, owned by the frame until shutDown; nullptr before
    // initialize and after shutDown.
    BioStarClient* sharedClient() const { return client_.get(); }
    // The outcome of the last login test (LBI_bs2_api's Tag is 1).
    bool connectionTested() const;
    // True once initialize found the store unusable: the program must end.
    bool mustEnd() const { return mustEnd_; }
    // The connection block as entered.
    ConnectionFields connectionFields() const;
    // True while the store holds a connection (address and password) that a successful login
    // test wrote: the settings view then offers "Back" (and Esc) to the application.
    bool storedConnection() const;
    // Leaves the settings view without a new test: the block shows the stored connection again
    // (password field empty), the bottom panel comes back and backRequested() is emitted. Does
    // nothing while no tested connection is stored.
    void goBack();

signals:
    // The bottom panel must be shown (after a successful test) or hidden.
    void bottomPanelVisibilityChanged(bool visible);
    // The settings store cannot be used: the program ends (the application connects this to its
    // exit).
    void programMustEnd();
    // "Back" or Esc in the settings view: the host shows the application again.
    void backRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showFields(const ConnectionFields& fields);
    void showResult(const LoginTestResult& result);
    void passwordEntered();
    void togglePasswordShown();
    // `stored`: the place was read from the store; otherwise the window is centred.
    void setTesting(bool testing);
    void applyGeometry(QWidget* form, const WindowGeometry& geometry, bool stored);

    std::unique_ptr<BioStarClient> client_;
    QAbstractButton* applicationButton_ = nullptr;
    bool mustEnd_ = false;
    bool testing_ = false;
    // Why the stored password could not be read (the keyring did not answer), or empty: the
    // start-up test then says so and sends nothing.
    std::string passwordProblem_;

    QScrollArea* components_;
    QFrame* connectionBlock_;
    QLabel* connectionHeader_;
    QLabel* errorLabel_; // why the last login test failed, under the header
    QRadioButton* httpButton_;
    QRadioButton* httpsButton_;
    QLineEdit* addressEdit_;
    QLineEdit* portEdit_;
    QLabel* taPortLabel_;
    QLabel* taPortSeparator_;
    QLineEdit* taPortEdit_;
    QLineEdit* loginIdEdit_;
    QLineEdit* passwordEdit_;
    QAction* showPasswordButton_;
    QPushButton* testLoginButton_;
    QPushButton* backButton_;
};

} // namespace quillmere
