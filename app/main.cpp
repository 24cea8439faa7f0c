#include "console/main_form.h"
#include "engine/data_module.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {
constexpr int kExitUsage = 2;
constexpr int kExitNoDisplay = 1;

void nameTheApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral(ORVEL_COMPANY));
    QCoreApplication::setApplicationName(QStringLiteral(ORVEL_PRODUCT));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_FILE_VERSION));
}

// Reads the command line before any window system is touched, so that --help and --version work without a
// display. Returns the exit status when the program has nothing more to do.
std::optional<int> readCommandLine(int argc, char* argv[])
{
    QCoreApplication reader(argc, argv);
    nameTheApplication();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tests DMX512 lighting installations over a USB DMX dongle, E1.31 (sACN), Art-Net or DDP.\n"
                       "Settings and the log are kept in the user's configuration folder, under " ORVEL_COMPANY
                       "/" ORVEL_PRODUCT "."));
    // Not addHelpOption: its --help-all lists Qt's own window-system options, which this program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", ORVEL_PRODUCT, qPrintable(parser.errorText()),
                     ORVEL_PRODUCT);
        return kExitUsage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\nTry '%s --help'.\n", ORVEL_PRODUCT,
                     qPrintable(parser.positionalArguments().constFirst()), ORVEL_PRODUCT);
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", ORVEL_PRODUCT, ORVEL_FILE_VERSION);
        return 0;
    }
    return std::nullopt;
}
// Qt ends the process with an abort and a paragraph about reinstalling when no window system can be opened;
// over SSH or from a service that is no fault of the installation. While the application object is made,
// this handler holds Qt's messages back and turns that fatal one into a single line and exit status 1.
QList<std::pair<QtMsgType, QString>> heldMessages;
QtMessageHandler previousHandler = nullptr;

void holdWhileOpeningTheDisplay(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message)
{
    if (type != QtFatalMsg) {
        heldMessages.append({type, message});
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray shown = display.isEmpty() ? QByteArrayLiteral("not set") : '"' + display + '"';
    std::fprintf(stderr, "%s: needs a graphical session; no display could be opened (DISPLAY is %s).\n", ORVEL_PRODUCT,
                 shown.constData());
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
}

std::unique_ptr<QApplication> openTheDisplay(int& argc, char* argv[])
{
    previousHandler = qInstallMessageHandler(holdWhileOpeningTheDisplay);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    // The display opened: what Qt said on the way is passed on as it would have been.
    for (const auto& [type, message] : std::as_const(heldMessages))
        qt_message_output(type, QMessageLogContext(), message);
    heldMessages.clear();
    return app;
}
} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = readCommandLine(argc, argv))
        return *status;

    const std::unique_ptr<QApplication> app = openTheDisplay(argc, argv);
    nameTheApplication();
    QGuiApplication::setApplicationDisplayName(QStringLiteral(ORVEL_PRODUCT));
    QGuiApplication::setDesktopFileName(QStringLiteral(ORVEL_DESKTOP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/" ORVEL_DESKTOP_ID ".svg")));

    // The data module exists before any window and goes after all of them.
    Tdm dm;
    TfmMain fmMain(dm);
    fmMain.show();
    return QApplication::exec();
}
