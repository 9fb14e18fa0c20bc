// What the port selectors and the Ports list say about a discovered device, the same on every
// platform.

#include "serialport/serial_devices.h"

namespace vexlor {

std::string shortDescription(const SerialDeviceInfo &device) {
    if (!device.product.empty()) {
        return device.product;
    }
    return !device.vendor.empty() ? device.vendor : device.driver;
}

std::string fullDescription(const SerialDeviceInfo &device) {
    std::string text = device.vendor;
    if (!device.product.empty()) {
        text += (text.empty() ? "" : " ") + device.product;
    }
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : ", ") + part; };
    if (!device.serial.empty()) {
        add("serial " + device.serial);
    }
    if (!device.vendorId.empty()) {
        add(device.vendorId + ":" + device.productId);
    }
    if (!device.driver.empty()) {
        add("driver " + device.driver);
    }
    return text;
}

} // namespace vexlor
