#pragma once

// Every modal message box, question and choice of a file to save of the desktop application goes
// through one Dialogs object, so tests can answer them without a person at the screen.

#include <QString>
#include <deque>
#include <memory>
#include <vector>

class QWidget;

namespace quillmere {

// The button a question's Enter key answers.
enum class DefaultAnswer { Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // An information box with one OK button, titled "Quillmere".
    virtual void message(QWidget* parent, const QString& text) = 0;
    // An error box with the critical icon and one OK button, titled "Quillmere".
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A Yes/No question with the question icon; true when the operator answers Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          DefaultAnswer preset) = 0;
    // The file to save to, chosen by the operator (`name` offered, `filter` such as
    // "CSV files (*.csv)"); empty when they cancel.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& name,
                                 const QString& filter) = 0;

    // The object in use: QMessageBox boxes unless a test installed another one.
    static Dialogs& current();
    // Installs `dialogs` for the rest of the program (or until the next install); nullptr
    // returns to the QMessageBox boxes. Returns the one it replaces.
    static std::shared_ptr<Dialogs> install(std::shared_ptr<Dialogs> dialogs);
};

// Real modal boxes.
class MessageBoxDialogs final : public Dialogs {
public:
    void message(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text,
                  DefaultAnswer preset) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& name,
                         const QString& filter) override;
};

// The title of the program's message boxes: the identity's short name, "Quillmere".
QString dialogTitle();

// For tests: records every box it is asked to show and answers questions from a queue
// (No once the queue is empty).
class ScriptedDialogs final : public Dialogs {
public:
    enum class Kind { Message, Error, Question, SaveFile };
    struct Shown {
        Kind kind;
        QString title;
        QString text;
        DefaultAnswer preset = DefaultAnswer::No; // questions only
    };

    void message(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text,
                  DefaultAnswer preset) override;

    // Answers a file choice with the next path given here (none left: cancelled); the choice
    // is recorded with its caption as text.
    QString saveFileName(QWidget* parent, const QString& caption, const QString& name,
                         const QString& filter) override;

    void answerNext(bool yes) { answers_.push_back(yes); }
    void saveNextTo(const QString& path) { files_.push_back(path); }
    const std::vector<Shown>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

private:
    std::vector<Shown> shown_;
    std::deque<bool> answers_;
    std::deque<QString> files_;
};

// Installs a ScriptedDialogs for the scope of a test and puts the previous one back.
class ScopedScriptedDialogs {
public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScopedScriptedDialogs(const ScopedScriptedDialogs&) = delete;
    ScopedScriptedDialogs& operator=(const ScopedScriptedDialogs&) = delete;

    ScriptedDialogs& operator*() { return *scripted_; }
    ScriptedDialogs* operator->() { return scripted_.get(); }

private:
    std::shared_ptr<ScriptedDialogs> scripted_;
    std::shared_ptr<Dialogs> previous_;
};

} // namespace quillmere
