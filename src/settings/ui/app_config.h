#pragma once

// The settings frame: edits and tests the BioStar 2 connection, owns the program's one BioStar 2
// client, gates the rest of the application on the last login test, and restores and saves the
// main window's geometry. The rules (what is loaded, tested and stored) are the connection
// logic's; the frame shows them.

#include "settings/connection.h"

#include <QWidget>
#include <memory>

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

class TDM_BS2API;

class TFAppConfig : public QWidget {
    Q_OBJECT

public:
    explicit TFAppConfig(QWidget* parent = nullptr);
    ~TFAppConfig() override;

    // Sets the window caption and the access button's caption, creates gAPI, restores the
    // window geometry inside the visible desktop, loads the stored connection, runs the login
    // test and empties the password field. True when the test succeeded; otherwise the frame is
    // put in its settings view. When the settings store cannot be opened or read, the
    // "... must be executed as Administrator !" message is shown, programMustEnd() is emitted
    // and the result is false.
    // With `test_later` the login test is left to StartUpTest, run once the window shows: the
    // bottom panel stays hidden until then and the result is false.
    bool Inicialitzar(QWidget* cform, bool activar_control_acces,
                      QAbstractButton* _btn_acces_aplicacio, int def_width, int def_height,
                      bool test_later = false);
    // The start-up login test, then the password field emptied; the settings view when it
    // failed. True when it succeeded.
    bool StartUpTest(bool activar_control_acces);
    // True while a login test runs (off the user-interface thread).
    bool testing() const { return testing_; }
    // Connection mode: hides the bottom panel and shows the connection block.
    void VisualitzarSettings(bool activar_control_acces, bool show_components);
    // Saves the window geometry when asked, then releases gAPI. Raises Error with the message of
    // what failed.
    void Tancar(QWidget* cform, bool _gravar_mida_finestra);
    // Stores "WindowState", "Left", "Top", "Width" and "Height" of the form.
    void GravarMidaFinestra(QWidget* cform);

    // The login test with the entered values. When an HTTPS server presents a certificate that
    // is not trusted, the operator sees its subject and public-key pin and is asked whether to
    // trust it; Yes pins that key and tests again (the pin is stored with the connection only
    // when that test succeeds), No leaves everything as it was.
    void btn_try_api_loginClick();

    // The program's BioStar 2 client, owned by the frame until Tancar; nullptr before
    // Inicialitzar and after Tancar.
    TDM_BS2API* gAPI() const { return gAPI_.get(); }
    // The outcome of the last login test (LBI_bs2_api's Tag is 1).
    bool connectionTested() const;
    // True once Inicialitzar found the store unusable: the program must end.
    bool mustEnd() const { return mustEnd_; }
    // The connection block as entered.
    ConnectionFields connectionFields() const;
    // True while the store holds a connection (address and password) that a successful login
    // test wrote: the settings view then offers "Back" (and Esc) to the application.
    bool storedConnection() const;
    // Leaves the settings view without a new test: the block shows the stored connection again
    // (password field empty), the bottom panel comes back and backRequested() is emitted. Does
    // nothing while no tested connection is stored.
    void btn_backClick();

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
    void E_bs2_password_return();
    void Btn_password_showClick();
    // `stored`: the place was read from the store; otherwise the window is centred.
    void setTesting(bool testing);
    void applyGeometry(QWidget* cform, const WindowGeometry& geometry, bool stored);

    std::unique_ptr<TDM_BS2API> gAPI_;
    QAbstractButton* Btn_AccesAplicacio_ = nullptr;
    bool mustEnd_ = false;
    bool testing_ = false;

    QScrollArea* LB_components_;
    QFrame* LBI_bs2_api_;
    QLabel* L_bs2_api_header_;
    QLabel* L_bs2_api_error_; // why the last login test failed, under the header
    QRadioButton* RB_http_;
    QRadioButton* RB_https_;
    QLineEdit* E_bs2_api_ip_;
    QLineEdit* E_bs2_api_port_;
    QLabel* L_bs2_api_ta_port_;
    QLabel* L_bs2_api_ta_port_separator_;
    QLineEdit* E_bs2_api_ta_port_;
    QLineEdit* E_bs2_userid_;
    QLineEdit* E_bs2_password_;
    QAction* Btn_bs2_password_;
    QPushButton* btn_try_api_login_;
    QPushButton* btn_back_;
};

} // namespace quillmere
