#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

// Every modal message and question of the program goes through here, so that tests can answer it without a
// person.
namespace dialogs {

enum class TMessageKind { Information, Warning, Error };

// A modal message box with one OK button, titled with the program's name.
void showMessage(QWidget* parent, TMessageKind kind, const QString& text);

// A name chosen by the operator or read from a file, shortened by an ellipsis in its middle to at most
// `maxLength` characters for quoting in a message: a box widens to its longest word.
inline constexpr qsizetype kQuotedNameLength = 40;
QString elided(const QString& name, qsizetype maxLength = kQuotedNameLength);

// Replaces the message box; an empty handler brings the real one back. Returns the handler it replaced.
using TMessageHandler = std::function<void(TMessageKind kind, const QString& text)>;
TMessageHandler setMessageHandler(TMessageHandler handler);

// A modal input box with one line of text and the buttons OK and Cancel. Returns the text as typed; an empty
// text when cancelled.
QString askText(QWidget* parent, const QString& caption, const QString& prompt, const QString& text = {});

// Replaces the input box; an empty handler brings the real one back. Returns the handler it replaced.
using TTextQuestionHandler = std::function<QString(const QString& caption, const QString& prompt, const QString& text)>;
TTextQuestionHandler setTextQuestionHandler(TTextQuestionHandler handler);

// A modal question with the confirmation icon and the buttons OK and Cancel, titled with the program's name.
// True only when OK is chosen.
bool askOkCancel(QWidget* parent, const QString& text);

// Replaces the question box; an empty handler brings the real one back. Returns the handler it replaced.
using TOkCancelHandler = std::function<bool(const QString& text)>;
TOkCancelHandler setOkCancelHandler(TOkCancelHandler handler);

// Asks the desktop to open `url` in the user's web browser; the outcome is the desktop's business.
void openWebPage(const QUrl& url);

// Replaces the desktop's browser, so tests never start one. Returns the handler it replaced.
using TWebPageHandler = std::function<void(const QUrl& url)>;
TWebPageHandler setWebPageHandler(TWebPageHandler handler);

} // namespace dialogs
