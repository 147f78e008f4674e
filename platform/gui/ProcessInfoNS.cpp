#include "platform/gui/ProcessInfoNS.h"

#include <utility>

namespace {

std::function<std::optional<OperatingSystemVersionNS>()>& source()
{
    static std::function<std::optional<OperatingSystemVersionNS>()> s;
    return s;
}

} // namespace

std::optional<OperatingSystemVersionNS> ProcessInfoNS::operatingSystemVersion()
{
    if (const auto& s = source())
        return s();
    return OperatingSystemVersionNS{14, 0, 0};
}

void ProcessInfoNS::setOperatingSystemVersionSource(std::function<std::optional<OperatingSystemVersionNS>()> s)
{
    source() = std::move(s);
}
