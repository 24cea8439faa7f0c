#pragma once

#include "model/dmx_types.h"
#include "model/global.h"
#include "model/pattern_settings.h"
#include "model/protocol_limits.h"

#include <QString>

#include <cstdint>
#include <vector>

// A saved window position; which fields a window uses is the window's business.
class TFormPos {
public:
    explicit TFormPos(QString name)
        : Name(std::move(name))
    {
    }

    // The child element of `Windows` named after this position; a position without one keeps its values.
    void LoadFromNode(const TXmlNode& windows);
    void SaveToNode(QXmlStreamWriter& windows) const;

    QString Name;
    std::int32_t Top = 0;
    std::int32_t Left = 0;
    std::int32_t Height = 0;
    std::int32_t Width = 0;
    bool Open = false;
};

// The monitor window: where it was, whether it was open, and what the operator chose in it.
struct TMonitorSettings {
    // The `Window` child of the `Monitor` element.
    TFormPos Pos{QStringLiteral("Window")};
    // The universes listened to, sorted, each once, at most kMaxMonitorUniverses; empty for those the tester sends.
    std::vector<std::uint16_t> Universes;
    // The universe whose merged levels show; 0 for the first listened to.
    std::uint16_t MergedUniverse = 0;

    // The `Monitor` element; a file without one leaves the defaults.
    void LoadFromNode(const TXmlNode& monitor);
    void SaveToNode(QXmlStreamWriter& root) const;
};

// One E1.31 universe entry. Number 0 means "no universe".
class TUniverse {
public:
    static constexpr std::uint16_t kMaxNo = e131::kMaxUniverse;

    TUniverse() = default;
    explicit TUniverse(std::uint16_t no, bool selected = false)
        : Selected(selected)
    {
        SetNo(no);
    }

    std::uint16_t No() const { return fNo; }
    void SetNo(std::uint16_t value) { fNo = value > kMaxNo ? kMaxNo : value; }
    QString Name() const;
    bool Active() const { return Selected && fNo != 0; }
    void Clear();

    // The attributes of one universe `Item` element.
    void LoadFromNode(const TXmlNode& item);
    void SaveToNode(QXmlStreamWriter& item) const;

    bool Selected = false;

private:
    std::uint16_t fNo = 0;
};

// The universe synchronization packets go to until the operator picks another.
inline constexpr std::int32_t kDefaultSyncUniverse = 1;

// Either one consecutive range of universes (basic mode) or freely numbered entries (advanced mode).
class TUniverseList {
public:
    static constexpr int kSettingsCount = 16;

    TUniverseList();

    int Count() const { return static_cast<int>(fItems.size()); }
    TUniverse& Items(int index) { return fItems.at(static_cast<std::size_t>(index)); }
    const TUniverse& Items(int index) const { return fItems.at(static_cast<std::size_t>(index)); }
    void Add(TUniverse entry) { fItems.push_back(entry); }
    void Clear() { fItems.clear(); }

    std::uint16_t BasicStart() const { return fBasicStart; }
    std::uint16_t BasicEnd() const { return fBasicEnd; }
    void SetBasicStart(std::uint16_t value);
    void SetBasicEnd(std::uint16_t value);

    void ResetToBasic();
    int ActiveCount() const;

    // The `Universes` child of the `E131` element.
    void LoadFromNode(const TXmlNode& e131);
    void SaveToNode(QXmlStreamWriter& e131) const;

    bool AdvancedMode = false;

private:
    std::vector<TUniverse> fItems;
    std::uint16_t fBasicEnd = 1;
    std::uint16_t fBasicStart = 1;
};

// The list the frame sender walks: the sixteen entries of a new list plus twelve blank ones, so that a
// basic range can reach past sixteen universes without touching memory it does not own.
inline constexpr int kOutputUniverseCount = 28;
TUniverseList makeOutputUniverses();

// Rebuilds the output list from the operator's selection. Every entry of the output list is rewritten, so
// no active entry survives from an earlier, longer range; a basic range longer than the output list is cut
// to its first kOutputUniverseCount universes.
void fillOutputUniverses(const TUniverseList& selection, TUniverseList& output);

// A universe toggled in the output list (1-based position). In advanced mode the selection follows, so the
// choice is kept with the settings; in basic mode only the output list changes.
void applyUniverseToggle(TUniverseList& output, TUniverseList& selection, int position, bool selected);

// A named copy of a whole frame, start code included.
class TDMXSnapshot {
public:
    // The longest name kept, read from the settings file or typed: more than any list shows. A longer one is cut.
    static constexpr qsizetype kMaxNameLength = 255;

    void Clear() { Values.fill(0); }

    // The attributes of one snapshot `Item` element, as the reader streams them.
    void LoadFromNode(const TXmlAttributeList& item);
    void SaveToNode(QXmlStreamWriter& item) const;

    QString Name;
    TDMXArray Values{};
};

class TDMXSnapshotList {
public:
    // Far above any real use; a file holding more is read up to here and kept aside untouched, so a runaway
    // file can neither exhaust memory at start nor grow without end at every close.
    static constexpr int kMaxCount = 10000;

    int Count() const { return static_cast<int>(fItems.size()); }
    TDMXSnapshot& Items(int index) { return fItems.at(static_cast<std::size_t>(index)); }
    const TDMXSnapshot& Items(int index) const { return fItems.at(static_cast<std::size_t>(index)); }
    void Add(TDMXSnapshot snapshot) { fItems.push_back(std::move(snapshot)); }
    void Delete(int index);
    void Clear() { fItems.clear(); }

    // Copies snapshot `index` into Buffer; false (Buffer untouched) for an index outside the list.
    bool LoadSnapshot(int index);

    // Takes the snapshots of `other` in place of its own, without copying them; Buffer stays.
    void TakeItems(TDMXSnapshotList& other) { fItems = std::move(other.fItems); }
    // Appends the snapshot that one child element of `Snapshots` holds; elements not named `Item` are skipped,
    // and so is every item beyond kMaxCount, counted in `leftOut`. The reader hands the items over one at a
    // time, so the list never exists as a tree.
    void AddFromNode(QByteArrayView name, const TXmlAttributeList& item, int& leftOut);
    // The `Snapshots` child of the root element, one `Item` per snapshot in list order.
    void SaveToNode(QXmlStreamWriter& root) const;

    // The snapshot currently recalled; never part of the list, never saved.
    TDMXSnapshot Buffer;

private:
    std::vector<TDMXSnapshot> fItems;
};

// The most frames a second a network connection sends: a full DMX512 line carries 44, which E1.31 asks sources
// not to exceed unless the operator chooses to; kNoFrameRateLimit sends every change as it comes.
inline constexpr std::int32_t kDefaultMaxFrameRate = 44;
inline constexpr std::int32_t kMaxFrameRateLimit = 1000;
inline constexpr std::int32_t kNoFrameRateLimit = 0;

class TSettings {
public:
    // The longest text each string setting keeps when read from the settings file; what lies beyond is cut,
    // so a damaged or hand-edited file cannot carry megabytes into the windows, messages and lookups. Each is
    // what its field can hold at most (snapshot names: TDMXSnapshot::kMaxNameLength):
    // - an IPv4 address (E1.31, DDP, Art-Net): "255.255.255.255", after the blanks around it are dropped;
    static constexpr qsizetype kMaxAddressLength = 15;
    // - a network adapter's name (E1.31 multicast, Art-Net broadcast): 15 bytes of UTF-8 on Linux (IFNAMSIZ
    //   with its terminating zero), cut between characters;
    static constexpr qsizetype kMaxInterfaceNameBytes = 15;
    // - the E1.31 component identifier: a GUID's text form, "{8-4-4-4-12}";
    static constexpr qsizetype kMaxGuidLength = 38;
    // - the remembered dongle's serial number and description: what the FTDI chip's fields hold.
    static constexpr qsizetype kMaxDongleSerialNoLength = static_cast<qsizetype>(ft::kSerialNumberSize);
    static constexpr qsizetype kMaxDongleDescriptionLength = static_cast<qsizetype>(ft::kDescriptionSize);

    TSettings();

    void LoadDefaults();

    // Reads FileName. No file is not an error: the defaults apply. A file that cannot be read or parsed, or
    // that is not a regular file (a named pipe would block for good), leaves the defaults with nothing of
    // it applied and returns false with the reason in `error`. Values are brought into the ranges the rest
    // of the program relies on. Of a file holding more than TDMXSnapshotList::kMaxCount snapshots the
    // first kMaxCount are loaded; `snapshotsLeftOut`, when given, says how many were not.
    bool LoadFromFile(QString* error = nullptr, int* snapshotsLeftOut = nullptr);
    // The same from an open device: the defaults, then whatever the document holds.
    bool LoadFromDevice(QIODevice& device, QString* error = nullptr, int* snapshotsLeftOut = nullptr);
    // Writes FileName through a temporary file that replaces it only when complete, so a failed save
    // (full disk, no permission) keeps the previous file. Returns false with the reason in `error`.
    bool SaveToFile(QString* error = nullptr) const;

    // Destination host text for a universe: its multicast group, or the unicast address.
    QString IPHost(std::int32_t universe) const;

    std::int32_t ChaseIntensity() const { return fChaseIntensity; }
    void SetChaseIntensity(std::int32_t value);
    std::int32_t ChaseDelay() const { return fChaseDelay; }
    void SetChaseDelay(std::int32_t value);
    TChaseGrouping ChaseGrouping() const { return fChaseGrouping; }
    void SetChaseGrouping(TChaseGrouping value);
    TConnectionType ConnectionType() const { return fConnectionType; }
    void SetConnectionType(TConnectionType value);
    std::int32_t FadersStart() const { return fFadersStart; }
    void SetFadersStart(std::int32_t value);
    std::int32_t FrameRepeatDelay() const { return fFrameRepeatDelay; }
    void SetFrameRepeatDelay(std::int32_t value);
    // Frames a second, 1..kMaxFrameRateLimit, or kNoFrameRateLimit.
    std::int32_t MaxFrameRate() const { return fMaxFrameRate; }
    void SetMaxFrameRate(std::int32_t value);

    QString FileName;
    TFormPos MainFormPos{QStringLiteral("Main")};
    TFormPos DataViewFormPos{QStringLiteral("DataView")};
    TFormPos SettingsFormPos{QStringLiteral("Settings")};
    // Files from before the RDM window have no element for it: it then opens where the system puts it, closed.
    TFormPos RdmFormPos{QStringLiteral("Rdm")};
    TMonitorSettings Monitor;
    bool LogActive = false;
    std::int32_t StartChannel = 0;
    std::int32_t EndChannel = 0;
    bool ShortFrame = false;
    bool FrameRepeatEnabled = false;
    TDisplayFormat DisplayFormat = TDisplayFormat::dfDecimal;
    std::uint8_t StartCode = 0;
    // The dongle to use: its serial number, its description and where it was plugged in (the driver's location id,
    // 0 when unknown), which tells apart dongles with the same serial number.
    QString DMXSerialNo;
    QString DMXDescription;
    std::int32_t DMXLocation = 0;
    QString E131GUID;
    std::uint8_t E131Priority = 0;
    bool E131Multicast = false;
    QString E131Address;
    std::int32_t E131Port = 0;
    // Synchronization: a synchronization packet on universe E131SyncUniverse (1..63999) follows every frame.
    bool E131Sync = false;
    std::int32_t E131SyncUniverse = 0;
    // The adapter E1.31 multicast leaves by, by name; empty for the system's choice.
    QString E131Interface;
    // Time to live of E1.31 multicast, 1..255.
    std::int32_t E131TTL = 0;
    TUniverseList E131Universes;
    QString DDPAddress;
    std::int32_t DDPBlockStart = 0;
    std::int32_t DDPBlockEnd = 0;
    // Art-Net: to ArtnetAddress, to the directed broadcast of the adapter named ArtnetInterface, or to the nodes
    // found on that adapter's network that output each Port-Address, as ArtnetDestination says; one ArtDmx per
    // Port-Address from ArtnetPortStart to ArtnetPortEnd (0..32767, at most artnet::kMaxUniverses).
    // Synchronization follows E131Sync, the one "Synchronize universes" setting.
    QString ArtnetAddress;
    TArtnetDestination ArtnetDestination = TArtnetDestination::adUnicast;
    QString ArtnetInterface;
    std::int32_t ArtnetPortStart = 0;
    std::int32_t ArtnetPortEnd = 0;
    // The effect's shape, period, spread and level.
    TPatternSettings Patterns;
    TDMXSnapshotList Snapshots;

private:
    void ClampReadValues();
    void BoundReadTexts();

    std::int32_t fChaseIntensity = 0;
    std::int32_t fChaseDelay = 0;
    TChaseGrouping fChaseGrouping = TChaseGrouping::cgRGB;
    TConnectionType fConnectionType = TConnectionType::ctDMX;
    std::int32_t fFadersStart = 0;
    std::int32_t fFrameRepeatDelay = 0;
    std::int32_t fMaxFrameRate = kDefaultMaxFrameRate;
};

// Moves an unreadable settings file aside as "<name>.bad" (or "<name>.bad2", ... when that is taken), so
// saving at close cannot overwrite what the operator may still want from it. A symbolic link is moved as the
// link itself. Returns the new name, or an empty string with the reason in `error`.
QString keepUnreadableFile(const QString& fileName, QString* error = nullptr);
