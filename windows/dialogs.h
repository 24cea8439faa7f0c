#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every modal message of the program goes through here, so that tests can answer it without a person.
namespace dialogs {

enum class TMessageKind { Information, Warning, Error };

// A modal message box with one OK button, titled with the program's name.
void showMessage(QWidget* parent, TMessageKind kind, const QString& text);

// Replaces the message box; an empty handler brings the real one back. Returns the handler it replaced.
using TMessageHandler = std::function<void(TMessageKind kind, const QString& text)>;
TMessageHandler setMessageHandler(TMessageHandler handler);

} // namespace dialogs
