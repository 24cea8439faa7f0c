#include "windows/dialogs.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>

#include <utility>

namespace dialogs {
namespace {
TMessageHandler& messageHandler()
{
    static TMessageHandler handler;
    return handler;
}

TWebPageHandler& webPageHandler()
{
    static TWebPageHandler handler;
    return handler;
}

QMessageBox::Icon messageIcon(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Information:
        return QMessageBox::Information;
    case TMessageKind::Warning:
        return QMessageBox::Warning;
    case TMessageKind::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}
} // namespace

void showMessage(QWidget* parent, TMessageKind kind, const QString& text)
{
    if (const TMessageHandler& handler = messageHandler()) {
        handler(kind, text);
        return;
    }
    QMessageBox box(messageIcon(kind), QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.exec();
}

TMessageHandler setMessageHandler(TMessageHandler handler)
{
    return std::exchange(messageHandler(), std::move(handler));
}

void openWebPage(const QUrl& url)
{
    if (const TWebPageHandler& handler = webPageHandler()) {
        handler(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

TWebPageHandler setWebPageHandler(TWebPageHandler handler)
{
    return std::exchange(webPageHandler(), std::move(handler));
}

} // namespace dialogs
