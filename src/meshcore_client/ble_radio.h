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

#include "meshcore/value.h"
#include "meshcore_client/ble_frames.h"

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

    const std::optional<std::string> _address;
    const BleOptions _options;
    BleRadioEvents _events;
    std::string _radio_name;
    bool _open = false;
    bool _finished = false;  // failed, lost or closed: no further events
    BleWriteQueue _writes;
    std::unique_ptr<QTimer> _open_timer;
    std::unique_ptr<QTimer> _write_timer;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> _agent;
    std::unique_ptr<QLowEnergyController> _controller;
    std::unique_ptr<QLowEnergyService> _service;  // goes before its controller
};

}  // namespace meshcore
