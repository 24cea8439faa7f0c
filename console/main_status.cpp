#include "console/main_form.h"

#include "engine/data_module.h"
#include "transport/dongle_output.h"
#include "windows/plain_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace {
// Where a panel stands in the bar, left to right: the order of the selectors that name one panel each.
constexpr std::size_t panelIndex(TStatusPanel panel)
{
    return static_cast<std::size_t>(panel) - static_cast<std::size_t>(TStatusPanel::spSequence);
}

struct TPanelDesign {
    const char* Name;
    const char* Description;
    int Width;
    const char* InitialText;
    // The widest text the panel shows in normal use; the panel is made wide enough for it, so that neither
    // a larger desktop font nor a changing number clips it or makes the bar jump.
    const char* WidestText;
};

// In the order of panelIndex.
constexpr std::array<TPanelDesign, 5> kPanels{{
    {"stSequence", "Sequence number", 70, "Seq # N/A", "Seq # 888"},
    {"stStartCode", "Start code", 105, "Start Code xxx Dec", "Start Code 888 Dec"},
    {"stChaserChannel", "Chaser channel", 110, "Chaser Channel xxx", "Chaser Channel 888"},
    {"stTarget", "Output target", 160, "Connect", "E1.31 Unicast 888.888.888.888"},
    {"stFrameRate", "Frames per second", 50, "", "FPS 8888"},
}};
static_assert(kPanels.size() == panelIndex(TStatusPanel::spFrameRate) + 1);

// The sequence number changes with every frame; a screen reader hears it no more often than this.
constexpr qint64 kSequenceNameIntervalMs = 1000;
// Nor is it drawn more often than this: at a frame rate of a hundred or more, drawing each number cost the UI
// thread more than the rest of a level change, and nobody reads that fast. The last number is always drawn.
constexpr qint64 kSequenceDrawIntervalMs = 100;

const QString kStartCodeHighlight = QStringLiteral("QLabel { background-color: #FFFF00; color: #000000; }");
const QString kSendFailureHighlight = QStringLiteral("QLabel { background-color: #C00000; color: #FFFFFF; }");
} // namespace

void TfmMain::createStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    for (std::size_t i = 0; i < kPanels.size(); ++i) {
        const TPanelDesign& design = kPanels[i];
        auto* panel = new QLabel(QString::fromLatin1(design.InitialText), bar);
        panel->setObjectName(QString::fromLatin1(design.Name));
        // The text itself is what a screen reader must read; a name would stand in its place.
        panel->setAccessibleDescription(QString::fromLatin1(design.Description));
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setContentsMargins(3, 0, 3, 0);
        const QFontMetrics metrics(panel->font());
        const int needed =
            metrics.horizontalAdvance(QString::fromLatin1(design.WidestText)) + 2 * metrics.averageCharWidth();
        panel->setMinimumWidth(std::max(design.Width, needed));
        // Permanent, so that a command's status tip never hides the panels; the target takes the room that is
        // left, for a reason it cannot reach it.
        bar->addPermanentWidget(panel, i == panelIndex(TStatusPanel::spTarget) ? 1 : 0);
        fStatusPanels[i] = panel;
    }
    // A label that has a name of its own announces no change of its text.
    fSequenceNameTimer = new QTimer(this);
    fSequenceNameTimer->setSingleShot(true);
    connect(fSequenceNameTimer, &QTimer::timeout, this, &TfmMain::nameSequencePanel);
    fStatusPanels[panelIndex(TStatusPanel::spSequence)]->setAccessibleName(
        fStatusPanels[panelIndex(TStatusPanel::spSequence)]->text());
    fSequenceDrawTimer = new QTimer(this);
    fSequenceDrawTimer->setSingleShot(true);
    connect(fSequenceDrawTimer, &QTimer::timeout, this, [this] { UpdateStatusBar(TStatusPanel::spSequence); });
}

bool TfmMain::sequenceDrawWaits()
{
    // The first refresh after a quiet spell draws at once; those that follow within the interval leave it to
    // one refresh at its end, which draws the number of the last frame by then.
    const qint64 since = fSequenceDrawn.isValid() ? fSequenceDrawn.elapsed() : kSequenceDrawIntervalMs;
    if (since < kSequenceDrawIntervalMs) {
        if (!fSequenceDrawTimer->isActive())
            fSequenceDrawTimer->start(int(kSequenceDrawIntervalMs - since));
        return true;
    }
    fSequenceDrawn.restart();
    return false;
}

void TfmMain::nameSequencePanel()
{
    QLabel* panel = fStatusPanels[panelIndex(TStatusPanel::spSequence)];
    if (panel->accessibleName() == panel->text())
        return;
    const qint64 since = fSequenceNamed.isValid() ? fSequenceNamed.elapsed() : 0;
    if (fSequenceNamed.isValid() && since < kSequenceNameIntervalMs) {
        if (!fSequenceNameTimer->isActive())
            fSequenceNameTimer->start(int(kSequenceNameIntervalMs - since));
        return;
    }
    panel->setAccessibleName(panel->text());
    fSequenceNamed.restart();
}

void TfmMain::UpdateStatusBar(TStatusPanel panel)
{
    const TSettings& settings = dm.Settings();
    const TConnectionType connection = settings.ConnectionType();

    // While frames do not arrive the number does not count on: it would tell of frames nobody received.
    const bool failing = !dm.SendFailure().isEmpty();
    if ((panel == TStatusPanel::spAll || panel == TStatusPanel::spSequence) && !failing) {
        QString text;
        if (const int next = dm.NextSequence(); next >= 0) {
            bool& shown = fSequenceShownOn[static_cast<std::size_t>(connection)];
            shown = shown || panel == TStatusPanel::spSequence;
            // A frame's own refresh shows the number that frame carried; otherwise the one next to go. DDP and
            // Art-Net number their frames from 1, so before the first frame there is no number to tell.
            int sequence = dm.LastSentSequence();
            if (panel == TStatusPanel::spAll || sequence < 0)
                sequence = next;
            const bool numbered = shown || connection == TConnectionType::ctE131;
            text = QStringLiteral("Seq # ") + (numbered ? QString::number(sequence) : QStringLiteral("-"));
        }
        // Only a frame's own refresh waits its turn; a change of connection or of settings shows at once.
        if (panel == TStatusPanel::spAll || !sequenceDrawWaits()) {
            fStatusPanels[panelIndex(TStatusPanel::spSequence)]->setText(text);
            nameSequencePanel();
        }
    }

    if (panel == TStatusPanel::spAll || panel == TStatusPanel::spStartCode) {
        QLabel* startCode = fStatusPanels[panelIndex(TStatusPanel::spStartCode)];
        // DDP and Art-Net carry slots only.
        const bool carried = connection != TConnectionType::ctDDP && connection != TConnectionType::ctArtnet;
        const bool highlighted = carried && settings.StartCode != 0;
        startCode->setText(!carried ? QString()
                                    : QStringLiteral("Start Code ") + QString::number(settings.StartCode) +
                                          QStringLiteral(" Dec"));
        // An alternate start code is rarely wanted, so it stands out.
        startCode->setStyleSheet(highlighted ? kStartCodeHighlight : QString());
    }

    if (panel == TStatusPanel::spAll || panel == TStatusPanel::spChaserChannel)
        fStatusPanels[panelIndex(TStatusPanel::spChaserChannel)]->setText(QStringLiteral("Chaser Channel ") +
                                                                          QString::number(ChaseChannel));

    if (panel == TStatusPanel::spAll || panel == TStatusPanel::spTarget) {
        QString text;
        switch (connection) {
        case TConnectionType::ctDMX: {
            const auto dongle = dm.ActiveDongle();
            text = dongle ? QStringLiteral("DMX S/N ") + dongle->SerialNo() : QString::fromLatin1(kNoDongleFound);
            break;
        }
        case TConnectionType::ctE131:
            text = settings.E131Multicast ? QStringLiteral("E1.31 Multicast")
                                          : QStringLiteral("E1.31 Unicast ") + settings.IPHost(0);
            break;
        case TConnectionType::ctDDP:
            text = QStringLiteral("DDP ") + settings.DDPAddress;
            break;
        case TConnectionType::ctArtnet:
            text = QStringLiteral("Art-Net ") + dm.FrameConfig()->Artnet.Host.Text;
            break;
        }
        QLabel* target = fStatusPanels[panelIndex(TStatusPanel::spTarget)];
        // Frames that do not arrive are told in the text itself, with the reason, where it is seen at a glance.
        const QString& failure = dm.SendFailure();
        if (!failure.isEmpty())
            text += QStringLiteral(": ") + failure;
        // Every address the senders can use fits the panel; a longer text from a hand-edited file, or a reason,
        // is shortened rather than run under the next panel, and told whole to the pointer and a screen reader.
        const int frame = target->width() - target->contentsRect().width();
        const int room = std::max(target->minimumWidth() - frame, target->contentsRect().width());
        const Qt::TextElideMode elide = failure.isEmpty() ? Qt::ElideMiddle : Qt::ElideRight;
        QString shown = target->fontMetrics().elidedText(text, elide, room);
        target->setText(shown);
        // The bar lays its panels out anew for the new text, and may leave this one less room than before: shorten
        // the text again for what it has now.
        statusBar()->layout()->activate();
        if (target->fontMetrics().horizontalAdvance(shown) > target->contentsRect().width()) {
            shown = target->fontMetrics().elidedText(text, elide, target->contentsRect().width() - 1);
            target->setText(shown);
        }
        target->setAccessibleName(shown == text ? QString() : text);
        QStringList tip;
        if (shown != text)
            tip << text;
        const QString description = QString::fromLatin1(kPanels[panelIndex(TStatusPanel::spTarget)].Description);
        target->setStyleSheet(failure.isEmpty() ? QString() : kSendFailureHighlight);
        if (!failure.isEmpty())
            tip << QStringLiteral("Frames are not reaching their destination: ") + failure;
        target->setToolTip(plainToolTip(tip.join(u'\n')));
        target->setAccessibleDescription(failure.isEmpty() ? description
                                                           : description + QStringLiteral(". ") + tip.last());
    }

    if (panel == TStatusPanel::spFrameRate)
        fStatusPanels[panelIndex(TStatusPanel::spFrameRate)]->setText(QStringLiteral("FPS ") +
                                                                      QString::number(dm.FramesPerSecond()));
}
