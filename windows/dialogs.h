#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

// Every modal message of the program goes through here, so that tests can answer it without a person.
namespace dialogs {

enum class TMessageKind { Information, Warning, Error };

// A modal message box with one OK button, titled with the program's name.
void showMessage(QWidget* parent, TMessageKind kind, const QString& text);

// Replaces the message box; an empty handler brings the real one back. Returns the handler it replaced.
using TMessageHandler = std::function<void(TMessageKind kind, const QString& text)>;
TMessageHandler setMessageHandler(TMessageHandler handler);

// Asks the desktop to open `url` in the user's web browser; the outcome is the desktop's business.
void openWebPage(const QUrl& url);

// Replaces the desktop's browser, so tests never start one. Returns the handler it replaced.
using TWebPageHandler = std::function<void(const QUrl& url)>;
TWebPageHandler setWebPageHandler(TWebPageHandler handler);

} // namespace dialogs
