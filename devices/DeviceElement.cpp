#include "DeviceElement.h"

#include <algorithm>

DeviceElement::DeviceElement(bool registerInList) : registered_(registerInList)
{
    if (registered_)
        list().push_back(this);
}

DeviceElement::~DeviceElement()
{
    if (registered_) {
        auto& l = list();
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
}

void DeviceElement::savePositionNames() {}

std::vector<DeviceElement*>& DeviceElement::list()
{
    static std::vector<DeviceElement*> devices;
    return devices;
}

FilterDrive::~FilterDrive() = default;
