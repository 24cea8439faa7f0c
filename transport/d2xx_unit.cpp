#include "transport/d2xx_unit.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kMaxPortDepth = 5;
constexpr int kPortBits = 4;
constexpr std::uint8_t kMaxPort = 15;
constexpr int kBusShift = kPortBits * static_cast<int>(kMaxPortDepth);
constexpr int kMaxBus = 255;

TFTStatus openByName(TD2XXDriver& driver, TOpenBy by, const QByteArray& text, TFTHandle* handle)
{
    std::array<char, ft::kNameBufferSize> name{};
    const std::size_t size = std::min(static_cast<std::size_t>(text.size()), name.size() - 1);
    std::memcpy(name.data(), text.constData(), size);
    return driver.OpenEx(by, name.data(), 0, handle);
}
} // namespace

TFTStatus OpenBySerialNumber(TD2XXDriver& driver, const QByteArray& serialNo, TFTHandle* handle)
{
    return openByName(driver, TOpenBy::SerialNumber, serialNo, handle);
}

TFTStatus OpenByDescription(TD2XXDriver& driver, const QByteArray& description, TFTHandle* handle)
{
    return openByName(driver, TOpenBy::Description, description, handle);
}

TFTStatus OpenByLocation(TD2XXDriver& driver, std::uint32_t location, TFTHandle* handle)
{
    return driver.OpenEx(TOpenBy::Location, nullptr, location, handle);
}

TFTStatus ReadDeviceDetail(TD2XXDriver& driver, std::uint32_t index, TFTDeviceDetail* detail)
{
    *detail = TFTDeviceDetail{};
    const TFTStatus status = driver.GetDeviceInfoDetail(index, detail);
    // A driver that fails half way must not leave half a device behind.
    if (status != ft::kOk)
        *detail = TFTDeviceDetail{};
    return status;
}

QByteArray detailText(std::span<const char> buffer)
{
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return QByteArray(buffer.data(), static_cast<qsizetype>(end - buffer.begin()));
}

QString displayText(const QByteArray& text)
{
    // Stateless, so that a sequence cut off at the end of the buffer counts as an error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(text);
    if (utf8.hasError())
        decoded = QString::fromLatin1(text);
    for (QChar& c : decoded) {
        if (c.category() == QChar::Other_Control || c.isNonCharacter())
            c = QChar::ReplacementCharacter;
    }
    return decoded;
}

std::uint32_t usbLocation(int bus, std::span<const std::uint8_t> ports)
{
    if (bus < 1 || bus > kMaxBus || ports.empty() || ports.size() > kMaxPortDepth)
        return 0;
    std::uint32_t location = static_cast<std::uint32_t>(bus) << kBusShift;
    int shift = kBusShift;
    for (const std::uint8_t port : ports) {
        if (port < 1 || port > kMaxPort)
            return 0;
        shift -= kPortBits;
        location |= std::uint32_t{port} << shift;
    }
    return location;
}
