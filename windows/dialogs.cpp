/*
 * Routes every modal message, text question, OK/Cancel question and web-page request through a
 * replaceable handler. When a handler is set, it answers instead of the real box or the browser;
 * otherwise a Qt dialog titled with the application's display name is built, given an icon through
 * one shared proxy style, and run with exec. Each handler sits in a function-local static, and its
 * set function swaps in the new one and returns the old one so that a caller can restore it.
 * elided shortens names quoted in these messages.
 */
#include "windows/dialogs.h"

#include "model/global.h"
#include "windows/image_list.h"

#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>

#include <utility>

namespace dialogs {
namespace {
// A function-local static is constructed on first use, so a handler can be set before or after any
// other static exists.
TMessageHandler& messageHandler()
{
    static TMessageHandler handler;
    return handler;
}

TTextQuestionHandler& textQuestionHandler()
{
    static TTextQuestionHandler handler;
    return handler;
}

TOkCancelHandler& okCancelHandler()
{
    static TOkCancelHandler handler;
    return handler;
}

TWebPageHandler& webPageHandler()
{
    static TWebPageHandler handler;
    return handler;
}

// The application's style with message-box icons drawn from SVG: the stock ones are small bitmaps that turn
// coarse when the box is drawn at 200 %.
class TMessageIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (which) {
        case SP_MessageBoxInformation:
            return images::picture(QStringLiteral("message_information"));
        case SP_MessageBoxWarning:
            return images::picture(QStringLiteral("message_warning"));
        case SP_MessageBoxCritical:
            return images::picture(QStringLiteral("message_error"));
        case SP_MessageBoxQuestion:
            return images::picture(QStringLiteral("message_question"));
        default:
            return QProxyStyle::standardIcon(which, option, widget);
        }
    }
};

// Gives `box` its icon, drawn at the box's scale. Only the box takes the style: its buttons keep the
// application's own.
void setScalableIcon(QMessageBox& box, QMessageBox::Icon icon)
{
    // One style is shared by every box. Parented to qApp, it goes with the application; the
    // QPointer then reads null, and a later call builds a new one.
    static QPointer<QStyle> style;
    if (!style) {
        // The proxy is made from the current style's name, so it builds its own base style of that
        // kind instead of taking over the application's style object.
        style = new TMessageIconStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    box.setStyle(style);
    box.setIcon(icon);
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
    // A kind outside the three named ones gets no icon.
    return QMessageBox::NoIcon;
}
} // namespace

void showMessage(QWidget* parent, TMessageKind kind, const QString& text)
{
    if (const TMessageHandler& handler = messageHandler()) {
        handler(kind, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    // The icon is set after the style, so the proxy style supplies it.
    setScalableIcon(box, messageIcon(kind));
    // Messages carry names from outside (a dongle's description, an address from the settings file): never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString elided(const QString& name, qsizetype maxLength)
{
    // A name already short enough is returned unchanged, with no ellipsis.
    if (name.size() <= maxLength)
        return name;
    const QString ellipsis(u'\u2026');
    const qsizetype kept = maxLength - ellipsis.size();
    // With maxLength 40 and a 50-unit name, the ellipsis takes 1 unit, leaving kept = 39: the head
    // gets 39 − 19 = 20 units through boundedText, and the tail gets 19.
    QString head = boundedText(name, kept - kept / 2);
    qsizetype tail = kept / 2;
    // Never the low half of a character whose high half is cut away.
    if (tail > 0 && name.at(name.size() - tail).isLowSurrogate())
        --tail;
    return head + ellipsis + name.right(tail);
}

TMessageHandler setMessageHandler(TMessageHandler handler)
{
    // std::exchange stores the new handler and returns the old one in a single step.
    return std::exchange(messageHandler(), std::move(handler));
}

QString askText(QWidget* parent, const QString& caption, const QString& prompt, const QString& text)
{
    if (const TTextQuestionHandler& handler = textQuestionHandler())
        return handler(caption, prompt, text);
    QInputDialog box(parent);
    box.setInputMode(QInputDialog::TextInput);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(text);
    // Cancel returns a null string, which a caller cannot tell from an accepted empty text.
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

TTextQuestionHandler setTextQuestionHandler(TTextQuestionHandler handler)
{
    return std::exchange(textQuestionHandler(), std::move(handler));
}

bool askOkCancel(QWidget* parent, const QString& text)
{
    if (const TOkCancelHandler& handler = okCancelHandler())
        return handler(text);
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    setScalableIcon(box, QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    // OK is the default button, so Enter confirms.
    box.setDefaultButton(QMessageBox::Ok);
    // Cancel, Escape or closing the box returns something other than Ok, so the answer is false.
    return box.exec() == QMessageBox::Ok;
}

TOkCancelHandler setOkCancelHandler(TOkCancelHandler handler)
{
    return std::exchange(okCancelHandler(), std::move(handler));
}

void openWebPage(const QUrl& url)
{
    if (const TWebPageHandler& handler = webPageHandler()) {
        handler(url);
        return;
    }
    // The result of openUrl is ignored.
    QDesktopServices::openUrl(url);
}

TWebPageHandler setWebPageHandler(TWebPageHandler handler)
{
    return std::exchange(webPageHandler(), std::move(handler));
}

} // namespace dialogs
