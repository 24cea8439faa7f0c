/*
 * Builds the GUI test rig. It points the configuration folder at a temporary or given directory,
 * creates the data module and then the main window, and replaces the three dialog handlers with
 * recorders that answer from queues. The destructor takes these down in reverse order and restores
 * the previous handlers. Free helpers set up loopback E1.31 or DDP output, cut slots and universes
 * out of packets at fixed offsets, filter out discovery listings, open the settings window, and
 * walk the Tab order.
 */
#include "tests/support/main_window_rig.h"

#include "model/settings_folder.h"
#include "tests/support/bytes.h"
#include "tests/support/udp_receiver.h"
#include "transport/acn_classes.h"
#include "transport/ddp_classes.h"
#include "windows/settings_form.h"
#include "windows/spin_edit.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSlider>
#include <QTextDocument>

MainWindowRig::MainWindowRig(const std::function<void(TSettings&)>& prepare, const QString& configHome,
                             std::shared_ptr<TD2XXDriver> driver)
{
    QString home = configHome;
    if (home.isEmpty()) {
        // Kept as a member, so the folder lives exactly as long as the rig.
        fConfigHome = std::make_unique<QTemporaryDir>();
        home = fConfigHome->path();
    }
    // Where the per-user configuration folder lies; read afresh by every look-up.
    qputenv(kApplicationDataVariable, QFile::encodeName(QDir::toNativeSeparators(home)));
    // Created after the variable is set, so the data module reads its settings from the rig's
    // folder.
    fDm = std::make_unique<Tdm>(std::move(driver));
    fPreviousHandler = dialogs::setMessageHandler([this](dialogs::TMessageKind kind, const QString& text) {
        messages.append({kind, text});
    });
    fPreviousTextHandler =
        dialogs::setTextQuestionHandler([this](const QString& caption, const QString& prompt, const QString& text) {
            textQuestions.append({caption, prompt, text});
            // With no queued answer, an empty string stands for Cancel.
            return textAnswers.isEmpty() ? QString() : textAnswers.takeFirst();
        });
    fPreviousOkCancelHandler = dialogs::setOkCancelHandler([this](const QString& text) {
        okCancelQuestions.append(text);
        // With no queued answer, the question is treated as cancelled.
        return !okCancelAnswers.isEmpty() && okCancelAnswers.takeFirst();
    });
    fWindow = std::make_unique<TfmMain>(*fDm);
    // Runs after the window is built but before it is shown.
    if (prepare)
        prepare(fDm->Settings());
    fWindow->show();
    if (!QTest::qWaitForWindowExposed(fWindow.get()))
        qFatal("the main window was not shown");
}

MainWindowRig::~MainWindowRig()
{
    // The window goes first because it was built on the data module. The handlers are restored
    // last, so anything shown during teardown is still recorded.
    fWindow.reset();
    fDm.reset();
    dialogs::setMessageHandler(std::move(fPreviousHandler));
    dialogs::setTextQuestionHandler(std::move(fPreviousTextHandler));
    dialogs::setOkCancelHandler(std::move(fPreviousOkCancelHandler));
}

namespace {
// The universe discovery listing E1.31 sends as output goes on and every ten seconds: no frame.
bool isUniverseListing(const QByteArray& packet)
{
    // The size test comes first, so both u32At reads stay inside the packet.
    return packet.size() >= static_cast<qsizetype>(e131::kDiscoveryUniversesOffset) &&
           u32At(packet, e131::kRootVectorOffset) == e131::kRootVectorExtended &&
           u32At(packet, e131::kFramingVectorOffset) == e131::kFramingVectorDiscovery;
}
} // namespace

void useLoopbackE131(TSettings& settings, std::uint16_t port)
{
    // Each change is a frame of its own in these tests; the rate limit has tests of its own.
    settings.SetMaxFrameRate(kNoFrameRateLimit);
    settings.SetConnectionType(TConnectionType::ctE131);
    settings.E131Multicast = false;
    settings.E131Address = QStringLiteral("127.0.0.1");
    settings.E131Port = port;
}

void useLoopbackDDP(TSettings& settings)
{
    settings.SetMaxFrameRate(kNoFrameRateLimit);
    settings.SetConnectionType(TConnectionType::ctDDP);
    settings.DDPAddress = QStringLiteral("127.0.0.1");
}

QByteArray liveSlots(Tdm& dm)
{
    const TDMXArray levels = dm.LiveFrame().Levels();
    // Starts at index 1, skipping the start code, and copies 512 bytes.
    return QByteArray(reinterpret_cast<const char*>(levels.data() + 1), kDMXSlots);
}

QByteArray e131Slots(const QByteArray& packet)
{
    // The + 1 skips the start code, the first property value.
    return packet.mid(static_cast<qsizetype>(e131::kPropertyValuesOffset) + 1);
}

QByteArray ddpSlots(const QByteArray& packet)
{
    return packet.mid(static_cast<qsizetype>(ddp::kHeaderSize));
}

int e131Universe(const QByteArray& packet)
{
    const auto at = static_cast<qsizetype>(e131::kUniverseOffset);
    // The universe field is big-endian: bytes 0x01 0x02 give 258.
    return (static_cast<std::uint8_t>(packet.at(at)) << 8) | static_cast<std::uint8_t>(packet.at(at + 1));
}

QList<QByteArray> e131DataPackets(const QList<QByteArray>& packets)
{
    QList<QByteArray> data;
    for (const QByteArray& packet : packets) {
        if (!isUniverseListing(packet) &&
            (static_cast<std::uint8_t>(packet.at(e131::kOptionsOffset)) & e131::kOptionStreamTerminated) == 0)
            data << packet;
    }
    return data;
}

TfmSettings* settingsWindow(MainWindowRig& rig)
{
    return rig.find<TfmSettings>(QStringLiteral("fmSettings"));
}

TfmSettings* openSettings(MainWindowRig& rig)
{
    rig.find<QAction>(QStringLiteral("actSettings"))->trigger();
    TfmSettings* window = settingsWindow(rig);
    if (!window->isVisible())
        qFatal("the settings window did not open");
    return window;
}

TSpinEdit* spin(MainWindowRig& rig, const char* name)
{
    return rig.find<TSpinEdit>(QString::fromLatin1(name));
}

void moveALevel(MainWindowRig& rig)
{
    QSlider* red = rig.find<QSlider>(QStringLiteral("slRed"));
    // Alternates between 10 and 11, so the value always changes and a frame is sent.
    red->setValue(red->value() == 10 ? 11 : 10);
}

QString shownAsToolTip(const QString& toolTip)
{
    QTextDocument document;
    // Chooses the same way a tool tip would, so the test sees the text as rendered.
    if (Qt::mightBeRichText(toolTip))
        document.setHtml(toolTip);
    else
        document.setPlainText(toolTip);
    return document.toPlainText();
}

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

QList<QWidget*> tabChain(QWidget* first)
{
    QWidget* window = first->window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qFatal("the window did not become active");
    first->setFocus(Qt::TabFocusReason);
    // Starts from whatever actually holds focus, which can differ from `first` if it does not take
    // focus.
    QList<QWidget*> chain{window->focusWidget()};
    // Caps the walk in case Tab never comes back to the first widget.
    constexpr int kMostStops = 1000;
    while (chain.size() < kMostStops) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        QWidget* next = window->focusWidget();
        if (next == chain.front())
            break;
        chain << next;
    }
    return chain;
}

std::optional<QByteArray> receiveWhileRunning(UdpReceiver& receiver, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (auto datagram = receiver.receive(0)) {
            if (!isUniverseListing(*datagram))
                return datagram;
            // A listing is dropped and the loop tries again at once, without the 5 ms wait.
            continue;
        }
        if (deadline.hasExpired())
            return std::nullopt;
        // qWait keeps the UI thread's timers running, so output continues while this waits.
        QTest::qWait(5);
    }
}
