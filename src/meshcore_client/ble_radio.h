#pragma once
// The Qt Bluetooth side of a Bluetooth LE link: finds the radio, connects, discovers the
// companion service, subscribes to its notifications and writes frames one at a time. Every
// call and every event runs on the Qt thread (qt_thread.h); BleLink relays them to the
// client's loop.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "meshcore_client/ble_frames.h"
#include "meshcore/value.h"

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothDeviceInfo;
class QLowEnergyController;
class QLowEnergyService;
class QTimer;

namespace meshcore {

struct BleOptions {
    std::chrono::milliseconds scan_timeout{10000};
    // From the start of the scan until notifications are on; it leaves the operator time to
    // enter the PIN when the system's Bluetooth agent asks for it.
    std::chrono::milliseconds open_timeout{30000};
    // A write the radio does not confirm in this time means the link is lost.
    std::chrono::milliseconds write_timeout{10000};
};

struct BleRadioEvents {
    std::function<void(std::optional<std::string> error)> opened;  // once; no error: open
    std::function<void(Bytes frame)> frame;
    std::function<void()> lost;  // once, after a successful open
};

class BleRadio {
public:
    BleRadio(std::optional<std::string> address, BleOptions options, BleRadioEvents events);
    ~BleRadio();
    BleRadio(const BleRadio&) = delete;
    BleRadio& operator=(const BleRadio&) = delete;

    void open();
    void send(Bytes frame);
    // Disconnects; no event follows.
    void close();

private:
    void scan();
    void connect_to(const QBluetoothDeviceInfo& device);
    void discover_service();
    void subscribe();
    void write(Bytes frame);
    void fail(std::string error);
    void lose();

    const std::optional<std::string> address_;
    const BleOptions options_;
    BleRadioEvents events_;
    std::string radio_name_;
    bool open_ = false;
    bool finished_ = false;  // failed, lost or closed: no further events
    BleWriteQueue writes_;
    std::unique_ptr<QTimer> open_timer_;
    std::unique_ptr<QTimer> write_timer_;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> agent_;
    std::unique_ptr<QLowEnergyController> controller_;
    std::unique_ptr<QLowEnergyService> service_;  // goes before its controller
};

}  // namespace meshcore
