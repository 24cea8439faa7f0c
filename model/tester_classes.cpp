/*
 * Holds the in-memory rules of the settings model: universe numbering and selection, index checks
 * on the snapshot list, and the TSettings defaults and setters that keep each value in range. A
 * universe selection is either a basic Start..End range or an advanced list by position.
 * fillOutputUniverses expands the selection into the larger output list that makeOutputUniverses
 * builds. applyUniverseToggle sends a toggle made on the output back to the selection, in advanced
 * mode only. LoadDefaults goes through the same setters, and so does the settings loader, so
 * values read from a file can be passed straight in.
 */
#include "model/tester_classes.h"

#include "model/protocol_limits.h"

#include "model/level_sources.h"

#include <algorithm>

QString TUniverse::Name() const
{
    // Number 7 gives "Universe 7".
    return QStringLiteral("Universe %1").arg(fNo);
}

void TUniverse::Clear()
{
    fNo = 0;
    Selected = false;
}

TUniverseList::TUniverseList()
{
    // Room for the output size is reserved, although a new list holds only kSettingsCount entries,
    // numbered from 1.
    fItems.reserve(kOutputUniverseCount);
    for (std::uint16_t no = 1; no <= kSettingsCount; ++no)
        fItems.emplace_back(no);
    ResetToBasic();
}

namespace {
std::uint16_t clampUniverseNo(std::uint16_t value)
{
    // 0 becomes 1, and numbers above kMaxNo become kMaxNo.
    if (value == 0)
        return 1;
    return std::min(value, TUniverse::kMaxNo);
}
} // namespace

void TUniverseList::SetBasicStart(std::uint16_t value)
{
    fBasicStart = clampUniverseNo(value);
    // End never sits below Start, so raising Start past End moves End with it: End 5 with a new
    // Start of 10 gives 10..10.
    if (fBasicEnd < fBasicStart)
        fBasicEnd = fBasicStart;
}

void TUniverseList::SetBasicEnd(std::uint16_t value)
{
    fBasicEnd = clampUniverseNo(value);
    if (fBasicEnd < fBasicStart)
        fBasicEnd = fBasicStart;
}

void TUniverseList::ResetToBasic()
{
    AdvancedMode = false;
    // Start is set first, so End's check runs against the new Start.
    SetBasicStart(1);
    SetBasicEnd(1);
}

int TUniverseList::ActiveCount() const
{
    return static_cast<int>(std::count_if(fItems.begin(), fItems.end(), [](const TUniverse& u) { return u.Active(); }));
}

TUniverseList makeOutputUniverses()
{
    TUniverseList list;
    // Pads the kSettingsCount numbered entries with default entries up to kOutputUniverseCount.
    for (int i = list.Count(); i < kOutputUniverseCount; ++i)
        list.Add(TUniverse{});
    return list;
}

void fillOutputUniverses(const TUniverseList& selection, TUniverseList& output)
{
    // Every output entry is cleared first, so the entries the selection does not reach stay
    // cleared and unselected.
    for (int i = 0; i < output.Count(); ++i)
        output.Items(i).Clear();

    if (selection.AdvancedMode) {
        const int n = std::min(selection.Count(), output.Count());
        for (int i = 0; i < n; ++i) {
            output.Items(i).SetNo(selection.Items(i).No());
            output.Items(i).Selected = selection.Items(i).Selected;
        }
        return;
    }

    // Basic mode numbers the entries one after another from Start, all selected: Start 3 and End 6
    // fill four entries, 3, 4, 5 and 6. A span longer than the output is cut short.
    const int span = selection.BasicEnd() - selection.BasicStart() + 1;
    const int n = std::min(span, output.Count());
    for (int i = 0; i < n; ++i) {
        output.Items(i).SetNo(static_cast<std::uint16_t>(selection.BasicStart() + i));
        output.Items(i).Selected = true;
    }
}

void applyUniverseToggle(TUniverseList& output, TUniverseList& selection, int position, bool selected)
{
    // Position is 1-based, and positions outside the output are ignored.
    const int index = position - 1;
    if (index < 0 || index >= output.Count())
        return;
    output.Items(index).Selected = selected;
    // In basic mode only the output changes, and the next fillOutputUniverses marks the entry
    // selected again.
    if (selection.AdvancedMode && index < selection.Count())
        selection.Items(index).Selected = selected;
}

void TDMXSnapshotList::Delete(int index)
{
    // A stale index from the UI must not erase past the end.
    if (index < 0 || index >= Count())
        return;
    fItems.erase(fItems.begin() + index);
}

bool TDMXSnapshotList::LoadSnapshot(int index)
{
    if (index < 0 || index >= Count())
        return false;
    // Copies the snapshot into Buffer. A bad index leaves Buffer as it was and returns false.
    Buffer = Items(index);
    return true;
}

TSettings::TSettings() = default;

void TSettings::LoadDefaults()
{
    // Only the fields set here return to defaults. The window positions, LogActive, the GUID, the
    // universe list and the snapshots keep what they held.
    SetChaseIntensity(255);
    SetChaseDelay(200);
    SetChaseGrouping(TChaseGrouping::cg1);
    SetConnectionType(TConnectionType::ctE131);
    SetFadersStart(1);
    SetFrameRepeatDelay(100);
    SetMaxFrameRate(kDefaultMaxFrameRate);
    Patterns = TPatternSettings();
    StartChannel = 1;
    EndChannel = kDMXSlots;
    ShortFrame = false;
    FrameRepeatEnabled = true;
    DisplayFormat = TDisplayFormat::dfDecimal;
    StartCode = 0;
    DMXSerialNo.clear();
    DMXDescription.clear();
    DMXLocation = 0;
    E131Priority = 100;
    E131Multicast = true;
    E131Address = QStringLiteral("0.0.0.0");
    E131Port = e131::kDefaultPort;
    E131Sync = false;
    E131SyncUniverse = kDefaultSyncUniverse;
    E131Interface.clear();
    E131TTL = kDefaultMulticastTtl;
    DDPAddress = QStringLiteral("0.0.0.0");
    DDPBlockStart = 1;
    DDPBlockEnd = 1;
    ArtnetAddress = QStringLiteral("0.0.0.0");
    ArtnetDestination = TArtnetDestination::adUnicast;
    ArtnetInterface.clear();
    ArtnetPortStart = 0;
    ArtnetPortEnd = 0;
    Monitor.Universes.clear();
    Monitor.MergedUniverse = 0;
}

QString TSettings::IPHost(std::int32_t universe) const
{
    if (!E131Multicast)
        return E131Address;
    // Multicast maps a universe to 239.255.high.low, so universe 300 gives 239.255.1.44. Unicast
    // gives E131Address for every universe.
    return QStringLiteral("239.255.%1.%2").arg(universe / 256).arg(universe % 256);
}

void TSettings::SetChaseIntensity(std::int32_t value)
{
    fChaseIntensity = std::clamp(value, 0, 255);
}

void TSettings::SetChaseDelay(std::int32_t value)
{
    fChaseDelay = std::clamp(value, 30, 2000);
}

void TSettings::SetChaseGrouping(TChaseGrouping value)
{
    fChaseGrouping = value > TChaseGrouping::cg16 ? TChaseGrouping::cg16 : value;
}

void TSettings::SetConnectionType(TConnectionType value)
{
    // Unknown connection types fall back to ctE131 rather than being capped.
    fConnectionType = value > TConnectionType::ctArtnet ? TConnectionType::ctE131 : value;
}

void TSettings::SetFadersStart(std::int32_t value)
{
    fFadersStart = std::clamp(value, 1, kMaxFadersStart);
}

// Negative values give the default, values above kMaxFrameRateLimit give the limit, and 0 is kept
// as it is.
void TSettings::SetMaxFrameRate(std::int32_t value)
{
    // A negative number means nothing; it is not taken for "no limit".
    fMaxFrameRate = value < 0 ? kDefaultMaxFrameRate : std::min(value, kMaxFrameRateLimit);
}

void TSettings::SetFrameRepeatDelay(std::int32_t value)
{
    // Values below 30 give 30 and values above 2000 give 2000. In between, the delay is rounded
    // down to a multiple of 10, so 125 becomes 120.
    if (value < 30)
        fFrameRepeatDelay = 30;
    else if (value > 2000)
        fFrameRepeatDelay = 2000;
    else
        fFrameRepeatDelay = value / 10 * 10;
}
