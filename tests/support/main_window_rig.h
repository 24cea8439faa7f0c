#pragma once

#include "console/main_form.h"
#include "engine/data_module.h"
#include "windows/dialogs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

struct ShownMessage {
    dialogs::TMessageKind Kind;
    QString Text;
};

struct AskedText {
    QString Caption;
    QString Prompt;
    QString Text;
};

// A data module and a shown main window on the offscreen platform. Message boxes and questions are answered
// here and recorded instead of waiting for a person.
class MainWindowRig {
public:
    // `prepare` edits the settings between the settings file and the window's first show. The settings
    // folder lies under `configHome` (a folder of its own when empty), never in the user's own. The engine
    // drives USB dongles through `driver`; without one it runs as with no driver library installed.
    explicit MainWindowRig(const std::function<void(TSettings&)>& prepare = {}, const QString& configHome = {},
                           std::shared_ptr<TD2XXDriver> driver = {});
    MainWindowRig(const MainWindowRig&) = delete;
    MainWindowRig& operator=(const MainWindowRig&) = delete;
    ~MainWindowRig();

    Tdm& dm() { return *fDm; }
    TfmMain& window() { return *fWindow; }
    TSettings& settings() { return fDm->Settings(); }

    template <class T>
    T* find(const QString& name)
    {
        T* child = fWindow->findChild<T*>(name);
        if (!child)
            qFatal("no child named %s", qPrintable(name));
        return child;
    }

    QList<ShownMessage> messages;
    // Answers to the input boxes and OK/Cancel questions, taken in order; with none left the person cancels.
    QStringList textAnswers;
    QList<bool> okCancelAnswers;
    // What was asked, in order.
    QList<AskedText> textQuestions;
    QStringList okCancelQuestions;

private:
    std::unique_ptr<QTemporaryDir> fConfigHome;
    std::unique_ptr<Tdm> fDm;
    std::unique_ptr<TfmMain> fWindow;
    dialogs::TMessageHandler fPreviousHandler;
    dialogs::TTextQuestionHandler fPreviousTextHandler;
    dialogs::TOkCancelHandler fPreviousOkCancelHandler;
};

// E1.31 to one loopback port, unicast: nothing leaves the machine.
void useLoopbackE131(TSettings& settings, std::uint16_t port);
// DDP to loopback; DDP always goes to its fixed port.
void useLoopbackDDP(TSettings& settings);

class UdpReceiver;
// The next datagram that is not E1.31's universe discovery listing, while the UI thread's timers keep running;
// nothing when none comes within `timeoutMs`.
std::optional<QByteArray> receiveWhileRunning(UdpReceiver& receiver, int timeoutMs = 2000);

// Slots 1..512 as the live frame holds them.
QByteArray liveSlots(Tdm& dm);
// Slots 1..n carried by an E1.31 or DDP datagram.
QByteArray e131Slots(const QByteArray& packet);
QByteArray ddpSlots(const QByteArray& packet);
int e131Universe(const QByteArray& packet);
// The E1.31 data packets among `packets`, without those that end a universe's stream and the universe listings.
QList<QByteArray> e131DataPackets(const QList<QByteArray>& packets);

// The widgets that Tab reaches, in order, once round the window from `first`, as a person pressing Tab.
QList<QWidget*> tabChain(QWidget* first);

class TfmSettings;
class TSpinEdit;
TfmSettings* settingsWindow(MainWindowRig& rig);
// Shows the settings window as the Settings command does.
TfmSettings* openSettings(MainWindowRig& rig);
TSpinEdit* spin(MainWindowRig& rig, const char* name);
// Sends one frame by moving a level, so what the settings hold goes out now.
void moveALevel(MainWindowRig& rig);

// What a tool tip shows the operator: Qt renders one that looks like markup as markup.
QString shownAsToolTip(const QString& toolTip);

// Table rows written as plain literals.
QStringList strings(std::initializer_list<const char*> texts);
