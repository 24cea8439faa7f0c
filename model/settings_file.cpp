// The settings file: how every setting, window position, universe and snapshot is read and written.
#include "model/protocol_limits.h"
#include "model/tester_classes.h"
#include "model/universe_ranges.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace {
// Stored as the low 8 or 16 bits of the integer read, as the file has always been read.
std::uint8_t low8(std::int32_t value)
{
    // The int32 value is read as unsigned and masked, so it never fails: -1 becomes 255 and 300
    // becomes 44.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

// The same for 16 bits: 65537 becomes 1 and -1 becomes 65535. Callers such as SetBasicStart then
// apply their own limits.
std::uint16_t low16(std::int32_t value)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}

// Shorthand for the ASCII element and attribute names passed to the writer.
QString s(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// "V1" to "V512" name a slot; anything else (including "V01") does not. Returns the slot or 0.
int slotOfAttribute(QByteArrayView name)
{
    // Rejects a name before parsing it if it has fewer than two or more than four characters, does
    // not start with 'V', or has a leading zero. So "V", "V0" and "V01" all give 0.
    if (name.size() < 2 || name.size() > 4 || name.front() != 'V' || name.at(1) == '0')
        return 0;
    int slot = 0;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const char c = name.at(i);
        if (c < '0' || c > '9')
            return 0;
        // Only digits are accepted, so "V5x" returns 0 when it reaches the 'x'. There are at most
        // three digits, so slot stays below 1000 and cannot overflow.
        slot = slot * 10 + (c - '0');
    }
    // Numbers from 513 to 999 fall outside the frame, so "V600" gives 0 and the caller treats it
    // as an unknown attribute.
    return slot <= kDMXSlots ? slot : 0;
}

// The attributes of a snapshot after its name, in the order written: "SC" for the start code, then "V1" to
// "V512" for the slots.
const std::array<QByteArray, kDMXSlots + 1>& snapshotValueNames()
{
    // Built once, on first use, and reused for every snapshot written. Entry i holds the name for
    // Values[i], so SaveToNode can pass both arrays side by side.
    static const std::array<QByteArray, kDMXSlots + 1> names = [] {
        std::array<QByteArray, kDMXSlots + 1> made;
        made[0] = QByteArrayLiteral("SC");
        for (int slot = 1; slot <= kDMXSlots; ++slot)
            made[static_cast<std::size_t>(slot)] = 'V' + QByteArray::number(slot);
        return made;
    }();
    return names;
}

// Two spellings of the same element name: the QString one for parsed nodes and for the writer, and
// the byte view for names that the streaming callback hands over as bytes.
const QString kItem = QStringLiteral("Item");
constexpr QByteArrayView kItemUtf8 = "Item";
constexpr QByteArrayView kSnapshots = "Snapshots";
// The highest DDP block number accepted on reading. ClampReadValues keeps both block numbers
// within 1..65535.
constexpr std::int32_t kMaxDDPBlock = 65535;
} // namespace

void TFormPos::LoadFromNode(const TXmlNode& windows)
{
    // A window with no element of its own keeps whatever position it already held. The defaults
    // below apply only to attributes missing from an element that is present.
    const TXmlNode* node = windows.Child(Name);
    if (!node)
        return;
    Top = ReadAttrInteger(*node, u"Top", 0);
    Left = ReadAttrInteger(*node, u"Left", 0);
    Height = ReadAttrInteger(*node, u"Height", 300);
    Width = ReadAttrInteger(*node, u"Width", 400);
    Open = ReadAttrBoolean(*node, u"Open", false);
}

void TMonitorSettings::LoadFromNode(const TXmlNode& monitor)
{
    // Pos looks for its own child inside the Monitor element, not inside Windows.
    Pos.LoadFromNode(monitor);
    // A list that is not one the window would take (a number past 63999, too many) leaves the default: the
    // universes the tester sends.
    if (!parseUniverseText(ReadChildText(monitor, u"Universes", QString()), &Universes))
        Universes.clear();
    // Any value outside 1..63999, including a missing element read as 0, leaves MergedUniverse at
    // 0. For example, 64000 gives 0, not 63999.
    const std::int32_t merged = ReadChildInteger(monitor, u"MergedUniverse", 0);
    MergedUniverse = merged >= 1 && merged <= e131::kMaxUniverse ? static_cast<std::uint16_t>(merged) : 0;
}

void TMonitorSettings::SaveToNode(QXmlStreamWriter& root) const
{
    // Written as an element of its own at the top level, with the window position inside it, which
    // is where LoadFromNode looks for it.
    root.writeStartElement(s("Monitor"));
    Pos.SaveToNode(root);
    WriteChildText(root, s("Universes"), universeText(Universes));
    WriteChildInteger(root, s("MergedUniverse"), MergedUniverse);
    root.writeEndElement();
}

void TFormPos::SaveToNode(QXmlStreamWriter& windows) const
{
    // An empty element named after the window. The attributes written next attach to it, so this
    // call must come first.
    windows.writeEmptyElement(Name);
    WriteAttrInteger(windows, s("Top"), Top);
    WriteAttrInteger(windows, s("Left"), Left);
    WriteAttrInteger(windows, s("Height"), Height);
    WriteAttrInteger(windows, s("Width"), Width);
    WriteAttrBoolean(windows, s("Open"), Open);
}

void TUniverse::LoadFromNode(const TXmlNode& item)
{
    SetNo(low16(ReadAttrInteger(item, u"No", 0)));
    Selected = ReadAttrBoolean(item, u"Selected", false);
}

void TUniverse::SaveToNode(QXmlStreamWriter& item) const
{
    WriteAttrInteger(item, s("No"), fNo);
    WriteAttrBoolean(item, s("Selected"), Selected);
}

void TUniverseList::LoadFromNode(const TXmlNode& e131)
{
    // Starts from an empty list in basic mode with the range 1..1, so a file with no Universes
    // element still ends with the padded default list below.
    Clear();
    ResetToBasic();
    if (const TXmlNode* universes = e131.Child(u"Universes")) {
        AdvancedMode = ReadChildBoolean(*universes, u"AdvancedMode", false);
        if (const TXmlNode* basic = universes->Child(u"BasicSelect")) {
            // Start is set before End because each setter keeps End at or above Start. A file with
            // Start 10 and End 5 ends as 10..10.
            SetBasicStart(low16(ReadAttrInteger(*basic, u"Start", 1)));
            SetBasicEnd(low16(ReadAttrInteger(*basic, u"End", 1)));
        }
        for (const TXmlNode& child : universes->Children) {
            // Items past kSettingsCount are dropped, and children that are not Item elements are
            // skipped without being counted.
            if (Count() >= kSettingsCount)
                break;
            if (child.Name != kItem)
                continue;
            TUniverse entry;
            entry.LoadFromNode(child);
            Add(entry);
        }
    }
    // Pads a short list with universes numbered by their position. A file with three items gets a
    // fourth entry numbered 4, and so on up to kSettingsCount.
    while (Count() < kSettingsCount)
        Add(TUniverse(static_cast<std::uint16_t>(Count() + 1)));
}

void TUniverseList::SaveToNode(QXmlStreamWriter& e131) const
{
    e131.writeStartElement(s("Universes"));
    WriteChildBoolean(e131, s("AdvancedMode"), AdvancedMode);
    e131.writeEmptyElement(s("BasicSelect"));
    WriteAttrInteger(e131, s("Start"), fBasicStart);
    WriteAttrInteger(e131, s("End"), fBasicEnd);
    // Every entry held is written, each as an empty Item element to which SaveToNode adds the
    // attributes.
    for (const TUniverse& entry : fItems) {
        e131.writeEmptyElement(kItem);
        entry.SaveToNode(e131);
    }
    e131.writeEndElement();
}

void TDMXSnapshot::LoadFromNode(const TXmlAttributeList& item)
{
    // Defaults for a snapshot whose attributes leave them out: the name "Snapshot" and start code
    // 0.
    Name = s("Snapshot");
    Values[0] = 0;
    // One pass over the attributes, read where the parser holds them: a file may hold thousands of these,
    // each with 514 attributes.
    // The slots first: they are 512 of the 514.
    item.forEach([this](QByteArrayView name, QByteArrayView text) {
        std::int32_t value = 0;
        if (const int slot = slotOfAttribute(name); slot != 0) {
            // An attribute whose text does not parse as an integer leaves that slot as it was. A
            // parsed value keeps only its low 8 bits, so 256 stores 0.
            if (parseXmlInteger(text, value))
                Values[static_cast<std::size_t>(slot)] = low8(value);
        } else if (name == "Name") {
            // The text passes through DecodeLineBreaks and is then bounded by kMaxNameLength.
            Name = boundedText(DecodeLineBreaks(QString::fromUtf8(text)), kMaxNameLength);
        } else if (name == "SC" && parseXmlInteger(text, value)) {
            Values[0] = low8(value);
        }
    });
}

void TDMXSnapshot::SaveToNode(QXmlStreamWriter& item) const
{
    WriteAttrText(item, s("Name"), Name);
    // Widened to 32-bit integers because WriteAttrIntegers takes the names and the values as two
    // parallel arrays of the same length.
    std::array<std::int32_t, kDMXSlots + 1> values{};
    std::copy(Values.begin(), Values.end(), values.begin());
    WriteAttrIntegers(item, snapshotValueNames(), values);
}

void TDMXSnapshotList::AddFromNode(QByteArrayView name, const TXmlAttributeList& item, int& leftOut)
{
    // Only Item elements become snapshots. Elements with other names are skipped and are not
    // counted as left out.
    if (name != kItemUtf8)
        return;
    // Once kMaxCount is reached, the remaining snapshots are not loaded but counted, so the caller
    // can report how many the file held beyond the limit.
    if (Count() >= kMaxCount) {
        ++leftOut;
        return;
    }
    TDMXSnapshot snapshot;
    snapshot.LoadFromNode(item);
    Add(std::move(snapshot));
}

void TDMXSnapshotList::SaveToNode(QXmlStreamWriter& root) const
{
    root.writeStartElement(QString::fromLatin1(kSnapshots));
    for (const TDMXSnapshot& snapshot : fItems) {
        root.writeEmptyElement(kItem);
        snapshot.SaveToNode(root);
    }
    root.writeEndElement();
}

bool TSettings::LoadFromFile(QString* error, int* snapshotsLeftOut)
{
    // Defaults are loaded first, so a missing file leaves every value that LoadDefaults covers at
    // its default and still reports success.
    LoadDefaults();
    if (snapshotsLeftOut)
        *snapshotsLeftOut = 0;
    const QFileInfo info(FileName);
    if (!info.exists())
        return true;
    // A folder, or anything else that is not a regular file, at the settings path is an error
    // rather than a missing file.
    if (!info.isFile()) {
        if (error)
            *error = s("it is not a regular file");
        return false;
    }

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return LoadFromDevice(file, error, snapshotsLeftOut);
}

bool TSettings::LoadFromDevice(QIODevice& device, QString* error, int* snapshotsLeftOut)
{
    // Repeated here because LoadFromDevice can also be called without going through LoadFromFile.
    LoadDefaults();
    // Parsed whole before anything is applied, so a file that fails half-way changes nothing.
    TXmlNode root;
    TDMXSnapshotList snapshots;
    int leftOut = 0;
    QString parseError;
    // Snapshots arrive through the callback, one Item at a time, into a local list. They reach
    // Snapshots only after the whole document has parsed.
    if (!ReadXmlDocument(
            device, root, kSnapshots,
            [&snapshots, &leftOut](QByteArrayView name, const TXmlAttributeList& item) {
                snapshots.AddFromNode(name, item, leftOut);
            },
            parseError)) {
        if (error)
            *error = parseError;
        return false;
    }
    // Reported only when the parse succeeded.
    if (snapshotsLeftOut)
        *snapshotsLeftOut = leftOut;

    // Each section is applied only if its element is present. A missing section keeps the values
    // that LoadDefaults, or the earlier state, left in place.
    if (const TXmlNode* windows = root.Child(u"Windows")) {
        MainFormPos.LoadFromNode(*windows);
        DataViewFormPos.LoadFromNode(*windows);
        SettingsFormPos.LoadFromNode(*windows);
        RdmFormPos.LoadFromNode(*windows);
    }
    if (const TXmlNode* misc = root.Child(u"Misc"))
        LogActive = ReadChildBoolean(*misc, u"LogActive", false);
    if (const TXmlNode* general = root.Child(u"General")) {
        // The stored number keeps its low 8 bits before the cast, and SetConnectionType then turns
        // any value past ctArtnet into ctE131.
        SetConnectionType(static_cast<TConnectionType>(low8(ReadChildInteger(*general, u"ConnectionType", 1))));
        if (const TXmlNode* channels = general->Child(u"Channels")) {
            // Read raw here. ClampReadValues at the end brings Start into 1..512 and End into
            // Start..512.
            StartChannel = ReadAttrInteger(*channels, u"Start", 1);
            EndChannel = ReadAttrInteger(*channels, u"End", kDMXSlots);
            ShortFrame = ReadAttrBoolean(*channels, u"ShortFrame", false);
        }
        if (const TXmlNode* repeat = general->Child(u"FrameRepeat")) {
            FrameRepeatEnabled = ReadAttrBoolean(*repeat, u"Enabled", true);
            SetFrameRepeatDelay(ReadAttrInteger(*repeat, u"Delay", 100));
        }
        // Files from before the limit existed send at the default limit.
        SetMaxFrameRate(ReadChildInteger(*general, u"MaxRate", kDefaultMaxFrameRate));
        StartCode = low8(ReadChildInteger(*general, u"StartCode", 0));
        // Read without a check here. ClampReadValues replaces any value past dfPercent with
        // dfDecimal.
        DisplayFormat = static_cast<TDisplayFormat>(low8(ReadChildInteger(*general, u"DisplayFormat", 0)));
        if (const TXmlNode* chaser = general->Child(u"Chaser")) {
            SetChaseIntensity(ReadAttrInteger(*chaser, u"Intensity", 0));
            SetChaseDelay(ReadAttrInteger(*chaser, u"Delay", 0));
            // A missing attribute gives 3, and SetChaseGrouping then caps any value past cg16 at
            // cg16.
            SetChaseGrouping(static_cast<TChaseGrouping>(low8(ReadAttrInteger(*chaser, u"Grouping", 3))));
        }
        SetFadersStart(ReadChildInteger(*general, u"FadersStart", 0));
    }
    if (const TXmlNode* dmx = root.Child(u"DMX")) {
        if (const TXmlNode* dongle = dmx->Child(u"LastDongle")) {
            DMXSerialNo = ReadAttrText(*dongle, u"SerialNo", QString());
            DMXDescription = ReadAttrText(*dongle, u"Description", QString());
            // Files from before the location was kept have none: the serial number alone chooses.
            DMXLocation = ReadAttrInteger(*dongle, u"Location", 0);
        }
    }
    if (const TXmlNode* e131 = root.Child(u"E131")) {
        E131GUID = ReadChildText(*e131, u"GUID", QString());
        E131Address = ReadChildText(*e131, u"Address", s("0.0.0.0"));
        E131Multicast = ReadChildBoolean(*e131, u"Multicast", true);
        E131Port = ReadChildInteger(*e131, u"Port", e131::kDefaultPort);
        // The low 8 bits are kept first, so 300 becomes 44. The cap at 200 is applied later, in
        // ClampReadValues.
        E131Priority = low8(ReadChildInteger(*e131, u"Priority", 100));
        E131Sync = ReadChildBoolean(*e131, u"Synchronize", false);
        // The port, the sync universe and the TTL are all read raw and brought into range by
        // ClampReadValues.
        E131SyncUniverse = ReadChildInteger(*e131, u"SyncUniverse", kDefaultSyncUniverse);
        E131Interface = ReadChildText(*e131, u"Interface", QString());
        E131TTL = ReadChildInteger(*e131, u"TTL", kDefaultMulticastTtl);
        // The universe list lives inside the E131 element, so it is loaded only when that element
        // is present.
        E131Universes.LoadFromNode(*e131);
    }
    if (const TXmlNode* ddp = root.Child(u"DDP")) {
        DDPAddress = ReadChildText(*ddp, u"Address", s("0.0.0.0"));
        DDPBlockStart = ReadChildInteger(*ddp, u"BlockStart", 1);
        DDPBlockEnd = ReadChildInteger(*ddp, u"BlockEnd", 1);
    }
    if (const TXmlNode* artnet = root.Child(u"ArtNet")) {
        ArtnetAddress = ReadChildText(*artnet, u"Address", s("0.0.0.0"));
        // Files from before the nodes that listen were offered say only whether Art-Net was broadcast.
        const bool broadcast = ReadChildBoolean(*artnet, u"Broadcast", false);
        // -1 marks an absent Destination. Any value outside the known destinations falls back to
        // the Broadcast flag, so a file with Broadcast true and no Destination gives adBroadcast.
        const std::int32_t destination = ReadChildInteger(*artnet, u"Destination", -1);
        ArtnetDestination =
            destination >= 0 && destination <= static_cast<std::int32_t>(TArtnetDestination::adListeningNodes)
                ? static_cast<TArtnetDestination>(destination)
                : (broadcast ? TArtnetDestination::adBroadcast : TArtnetDestination::adUnicast);
        ArtnetInterface = ReadChildText(*artnet, u"Interface", QString());
        // Read raw. ClampReadValues keeps the start within 0..32767 and the end within 16
        // Port-Addresses of the start.
        ArtnetPortStart = ReadChildInteger(*artnet, u"PortAddressStart", 0);
        ArtnetPortEnd = ReadChildInteger(*artnet, u"PortAddressEnd", 0);
    }
    // Files from before the effect was kept have none: it starts from its defaults.
    if (const TXmlNode* patterns = root.Child(u"Patterns")) {
        if (const TXmlNode* effect = patterns->Child(u"Effect")) {
            // Each setter brings its value into range; a shape this version does not know gives the default.
            const std::int32_t shape =
                ReadAttrInteger(*effect, u"Shape", static_cast<std::int32_t>(Patterns.EffectShape()));
            // A number outside 0..255 is replaced by 255 before the cast, so the setter receives a
            // shape it does not know rather than whatever the cast would make of the number.
            Patterns.SetEffectShape(static_cast<TEffectShape>(shape >= 0 && shape <= UINT8_MAX ? shape : UINT8_MAX));
            // Each default passed here is the current value, which LoadDefaults reset to a fresh
            // TPatternSettings, so a missing attribute keeps that default.
            Patterns.SetEffectPeriod(ReadAttrInteger(*effect, u"Period", Patterns.EffectPeriod()));
            Patterns.SetEffectSpread(ReadAttrInteger(*effect, u"Spread", Patterns.EffectSpread()));
            Patterns.SetEffectLevel(ReadAttrInteger(*effect, u"Level", Patterns.EffectLevel()));
        }
    }
    // Files from before the monitor have no element for it.
    if (const TXmlNode* monitor = root.Child(u"Monitor"))
        Monitor.LoadFromNode(*monitor);
    // Applied last, after every other section, from the list that the parse filled.
    Snapshots.TakeItems(snapshots);

    // The range checks run once, after every value has been read, because some bounds depend on
    // another value read from the file.
    ClampReadValues();
    BoundReadTexts();
    return true;
}

void TSettings::BoundReadTexts()
{
    // Addresses are trimmed of surrounding spaces before being bounded by kMaxAddressLength.
    const auto address = [](const QString& text) { return boundedText(text.trimmed(), kMaxAddressLength); };
    // Interface names are bounded by their UTF-8 byte count, kMaxInterfaceNameBytes, and then
    // turned back into a QString.
    const auto adapter = [](const QString& name) {
        return QString::fromUtf8(boundedUtf8(name, kMaxInterfaceNameBytes));
    };
    DMXSerialNo = boundedText(DMXSerialNo, kMaxDongleSerialNoLength);
    DMXDescription = boundedText(DMXDescription, kMaxDongleDescriptionLength);
    E131GUID = boundedText(E131GUID, kMaxGuidLength);
    E131Address = address(E131Address);
    E131Interface = adapter(E131Interface);
    DDPAddress = address(DDPAddress);
    ArtnetAddress = address(ArtnetAddress);
    ArtnetInterface = adapter(ArtnetInterface);
}

void TSettings::ClampReadValues()
{
    // A hand-edited file must not make a level source, the data view or a sender reach outside a buffer.
    StartChannel = std::clamp(StartChannel, 1, kDMXSlots);
    // Start is clamped first so that the bounds given to std::clamp here have low no greater than
    // high. For example, Start 600 becomes 512, and End then becomes 512.
    EndChannel = std::clamp(EndChannel, StartChannel, kDMXSlots);
    if (static_cast<int>(DisplayFormat) > static_cast<int>(TDisplayFormat::dfPercent))
        DisplayFormat = TDisplayFormat::dfDecimal;
    // Only values above 200 are capped here; 0 is kept.
    E131Priority = std::min(E131Priority, e131::kMaxPriority);
    // 0, and anything above 65535, falls back to the default port 5568.
    if (E131Port < 1 || E131Port > 65535)
        E131Port = e131::kDefaultPort;
    // The sync universe is kept within 1..kMaxNo, so 0 is raised to 1.
    E131SyncUniverse = std::clamp<std::int32_t>(E131SyncUniverse, 1, TUniverse::kMaxNo);
    E131TTL = std::clamp(E131TTL, 1, kMaxMulticastTtl);
    DDPBlockStart = std::clamp(DDPBlockStart, 1, kMaxDDPBlock);
    // End stays within ddp::kMaxBlocks blocks of Start: Start 5 with End 40 gives End 16, and
    // Start 65530 caps End at 65535.
    DDPBlockEnd = std::clamp(DDPBlockEnd, DDPBlockStart, std::min(DDPBlockStart + ddp::kMaxBlocks - 1, kMaxDDPBlock));
    ArtnetPortStart = std::clamp<std::int32_t>(ArtnetPortStart, 0, artnet::kMaxPortAddress);
    // The same rule for Art-Net, with at most 16 Port-Addresses and never past 32767. Start 32760
    // with End 0 gives End 32760.
    ArtnetPortEnd = std::clamp<std::int32_t>(
        ArtnetPortEnd, ArtnetPortStart,
        std::min<std::int32_t>(ArtnetPortStart + artnet::kMaxUniverses - 1, artnet::kMaxPortAddress));
}

bool TSettings::SaveToFile(QString* error) const
{
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }

    QXmlStreamWriter xml(&file);
    // Output indented by two spaces. The reader finds each section by its name, so the order
    // written here is not what it relies on.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument(s("1.0"));
    xml.writeStartElement(s("Settings"));

    xml.writeStartElement(s("Windows"));
    MainFormPos.SaveToNode(xml);
    DataViewFormPos.SaveToNode(xml);
    SettingsFormPos.SaveToNode(xml);
    RdmFormPos.SaveToNode(xml);
    xml.writeEndElement();

    xml.writeStartElement(s("Misc"));
    WriteChildBoolean(xml, s("LogActive"), LogActive);
    xml.writeEndElement();

    xml.writeStartElement(s("General"));
    // Enums and 8-bit fields are written as 32-bit integers and pass through low8 when read back.
    WriteChildInteger(xml, s("ConnectionType"), static_cast<std::int32_t>(fConnectionType));
    xml.writeEmptyElement(s("Channels"));
    WriteAttrInteger(xml, s("Start"), StartChannel);
    WriteAttrInteger(xml, s("End"), EndChannel);
    WriteAttrBoolean(xml, s("ShortFrame"), ShortFrame);
    xml.writeEmptyElement(s("FrameRepeat"));
    WriteAttrBoolean(xml, s("Enabled"), FrameRepeatEnabled);
    WriteAttrInteger(xml, s("Delay"), fFrameRepeatDelay);
    WriteChildInteger(xml, s("MaxRate"), fMaxFrameRate);
    WriteChildInteger(xml, s("StartCode"), StartCode);
    WriteChildInteger(xml, s("DisplayFormat"), static_cast<std::int32_t>(DisplayFormat));
    xml.writeEmptyElement(s("Chaser"));
    WriteAttrInteger(xml, s("Intensity"), fChaseIntensity);
    WriteAttrInteger(xml, s("Delay"), fChaseDelay);
    WriteAttrInteger(xml, s("Grouping"), static_cast<std::int32_t>(fChaseGrouping));
    WriteChildInteger(xml, s("FadersStart"), fFadersStart);
    xml.writeEndElement();

    xml.writeStartElement(s("DMX"));
    // LastDongle holds its three values as the attributes of a single empty element.
    xml.writeEmptyElement(s("LastDongle"));
    WriteAttrText(xml, s("SerialNo"), DMXSerialNo);
    WriteAttrText(xml, s("Description"), DMXDescription);
    WriteAttrInteger(xml, s("Location"), DMXLocation);
    xml.writeEndElement();

    xml.writeStartElement(s("E131"));
    WriteChildText(xml, s("GUID"), E131GUID);
    WriteChildText(xml, s("Address"), E131Address);
    WriteChildBoolean(xml, s("Multicast"), E131Multicast);
    WriteChildInteger(xml, s("Port"), E131Port);
    WriteChildInteger(xml, s("Priority"), E131Priority);
    WriteChildBoolean(xml, s("Synchronize"), E131Sync);
    WriteChildInteger(xml, s("SyncUniverse"), E131SyncUniverse);
    WriteChildText(xml, s("Interface"), E131Interface);
    WriteChildInteger(xml, s("TTL"), E131TTL);
    E131Universes.SaveToNode(xml);
    xml.writeEndElement();

    xml.writeStartElement(s("DDP"));
    WriteChildText(xml, s("Address"), DDPAddress);
    WriteChildInteger(xml, s("BlockStart"), DDPBlockStart);
    WriteChildInteger(xml, s("BlockEnd"), DDPBlockEnd);
    xml.writeEndElement();

    xml.writeStartElement(s("ArtNet"));
    WriteChildText(xml, s("Address"), ArtnetAddress);
    // Broadcast still tells an older version what it can follow; Destination says it whole.
    WriteChildBoolean(xml, s("Broadcast"), ArtnetDestination == TArtnetDestination::adBroadcast);
    // Destination is the enum's number. The reader takes it whenever it falls within the known
    // destinations.
    WriteChildInteger(xml, s("Destination"), static_cast<std::int32_t>(ArtnetDestination));
    WriteChildText(xml, s("Interface"), ArtnetInterface);
    WriteChildInteger(xml, s("PortAddressStart"), ArtnetPortStart);
    WriteChildInteger(xml, s("PortAddressEnd"), ArtnetPortEnd);
    xml.writeEndElement();

    xml.writeStartElement(s("Patterns"));
    xml.writeEmptyElement(s("Effect"));
    WriteAttrInteger(xml, s("Shape"), static_cast<std::int32_t>(Patterns.EffectShape()));
    WriteAttrInteger(xml, s("Period"), Patterns.EffectPeriod());
    WriteAttrInteger(xml, s("Spread"), Patterns.EffectSpread());
    WriteAttrInteger(xml, s("Level"), Patterns.EffectLevel());
    xml.writeEndElement();
    // The monitor writes its own top-level element, in the same place where LoadFromDevice looks
    // for it.
    Monitor.SaveToNode(xml);

    // Snapshots are written last, under the element name kSnapshots, which the reader also passes
    // to ReadXmlDocument.
    Snapshots.SaveToNode(xml);

    xml.writeEndElement();
    xml.writeEndDocument();

    // The writer stops at the first failed write; the old file stays until the new one is complete. What the
    // file still buffers is written and checked here: Qt 6.4's commit() does not see that last write fail (a
    // full disk, with a file small enough to sit in the buffer until then), and would put an empty file in
    // place of the old one and report success. Not committed, the new file is removed.
    if (xml.hasError() || !file.flush() || !file.commit()) {
        if (error)
            *error = file.error() != QFileDevice::NoError ? file.errorString() : s("the file could not be written");
        return false;
    }
    return true;
}

QString keepUnreadableFile(const QString& fileName, QString* error)
{
    // Names are looked at and moved as names: a symbolic link is kept as the link it is, even one that points
    // nowhere, and never replaces an earlier file or link kept aside.
    const auto taken = [](const QString& name) {
        const QFileInfo info(name);
        return info.exists() || info.isSymLink();
    };
    // Tries name.bad, then name.bad2, name.bad3 and so on, until it finds a name that is free.
    QString target = fileName + QStringLiteral(".bad");
    for (int n = 2; taken(target); ++n)
        target = fileName + QStringLiteral(".bad") + QString::number(n);
    std::error_code failure;
    // The error_code form of rename reports failure through failure instead of throwing.
    std::filesystem::rename(QFileInfo(fileName).filesystemFilePath(), QFileInfo(target).filesystemFilePath(), failure);
    if (failure) {
        if (error)
            *error = QString::fromLocal8Bit(failure.message());
        // An empty string tells the caller that nothing was moved. On success the new name is
        // returned.
        return QString();
    }
    return target;
}
