/*
 * Routes message boxes, questions and save choices to one shared Dialogs object. An empty slot
 * means the real Qt boxes; install() fills the slot and hands back what was there, which lets
 * ScopedScriptedDialogs nest and restore. The scripted version records each request and answers
 * from queues instead of waiting for a person.
 */
#include "ui/widgets/dialogs.h"

#include "core/settings/app_identity.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace quillmere {

namespace {

std::shared_ptr<Dialogs>& installed() {
    static std::shared_ptr<Dialogs> dialogs;
    return dialogs;
}

} // namespace

QString dialogTitle() {
    const std::string& name = appIdentity().ShortName;
    return name.empty() ? QStringLiteral("Quillmere") : QString::fromStdString(name);
}

// The reference belongs to whatever is installed now, so fetch it anew for each box instead of
// keeping it across an install().
Dialogs& Dialogs::current() {
    static MessageBoxDialogs message_boxes;
    if (auto& dialogs = installed()) {
        return *dialogs;
    }
    return message_boxes;
}

std::shared_ptr<Dialogs> Dialogs::install(std::shared_ptr<Dialogs> dialogs) {
    auto previous = std::move(installed());
    installed() = std::move(dialogs);
    return previous;
}

void MessageBoxDialogs::message(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, dialogTitle(), text);
}

void MessageBoxDialogs::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, dialogTitle(), text);
}

bool MessageBoxDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                 DefaultAnswer preset) {
    // Any result other than Yes counts as No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 preset == DefaultAnswer::Yes
                                     ? QMessageBox::Yes
                                     : QMessageBox::No) == QMessageBox::Yes;
}

QString MessageBoxDialogs::saveFileName(QWidget* parent, const QString& caption,
                                        const QString& name, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, name, filter);
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString& caption, const QString&,
                                      const QString&) {
    shown_.push_back({Kind::SaveFile, dialogTitle(), caption});
    // An empty path is also what a cancelled file dialog gives, so callers need no special case.
    if (files_.empty()) {
        return {};
    }
    QString path = files_.front();
    files_.pop_front();
    return path;
}

void ScriptedDialogs::message(QWidget*, const QString& text) {
    shown_.push_back({Kind::Message, dialogTitle(), text});
}

void ScriptedDialogs::error(QWidget*, const QString& text) {
    shown_.push_back({Kind::Error, dialogTitle(), text});
}

bool ScriptedDialogs::question(QWidget*, const QString& title, const QString& text,
                               DefaultAnswer preset) {
    shown_.push_back({Kind::Question, title, text, preset});
    // After a single answerNext(true), the first question returns true and the second false.
    if (answers_.empty()) {
        return false;
    }
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

// previous_ is initialised by the install call, which needs scripted_ to exist already, so
// scripted_ must stay declared first.
ScopedScriptedDialogs::ScopedScriptedDialogs()
    : scripted_(std::make_shared<ScriptedDialogs>()), previous_(Dialogs::install(scripted_)) {}

ScopedScriptedDialogs::~ScopedScriptedDialogs() {
    // A null previous_ brings the real message boxes back.
    Dialogs::install(std::move(previous_));
}

} // namespace quillmere
