/*
 * Drives a Bluetooth LE connection through Qt objects in fixed stages. open checks for an adapter
 * and arms the timers, and scan picks the first wanted device. connect_to connects and discovers
 * services, discover_service sets up the companion service, and subscribe turns notifications on;
 * the confirmation of that write marks the link open. A failure before that ends in fail, which
 * reports through opened with an error, and one after it ends in lose, which reports lost.
 * _finished, set by both and by close, makes each report happen at most once. Writes pass through
 * a BleWriteQueue, and a timer treats an unconfirmed write as a lost link.
 */
#include "meshcore_client/ble_radio.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QTimer>
#include <utility>

#include "meshcore_client/ble_target.h"

namespace meshcore {

namespace {

const QBluetoothUuid UART_SERVICE(QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e"));
const QBluetoothUuid UART_RX(QStringLiteral("6e400002-b5a3-f393-e0a9-e50e24dcca9e"));
const QBluetoothUuid UART_TX(QStringLiteral("6e400003-b5a3-f393-e0a9-e50e24dcca9e"));

// A null address or identifier becomes an empty string, the form BleDevice uses where the platform
// hides it.
BleDevice device_of(const QBluetoothDeviceInfo& info) {
    return BleDevice{
        .address =
            info.address().isNull() ? std::string() : info.address().toString().toStdString(),
        .id = info.deviceUuid().isNull()
                  ? std::string()
                  : info.deviceUuid().toString(QUuid::WithoutBraces).toStdString(),
        .name = info.name().toStdString(),
        .offers_uart = info.serviceUuids().contains(UART_SERVICE),
    };
}

std::unique_ptr<QTimer> single_shot_timer(std::chrono::milliseconds interval) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(interval);
    return timer;
}

}  // namespace

BleRadio::BleRadio(std::optional<std::string> address, BleOptions options, BleRadioEvents events)
    : _address(std::move(address)), _options(options), _events(std::move(events)) {}

BleRadio::~BleRadio() = default;

void BleRadio::open() {
    // Without an adapter the open fails at once, before any timer or scan is set up.
    if (QBluetoothLocalDevice::allDevices().isEmpty()) {
        return fail("No Bluetooth adapter found: connect the radio over USB or WiFi instead");
    }
    // The open timer runs from here until the descriptor write is confirmed, so it spans scan,
    // connect, discovery and pairing.
    _open_timer = single_shot_timer(_options.open_timeout);
    QObject::connect(_open_timer.get(), &QTimer::timeout,
                     [this] { fail("The Bluetooth LE radio did not finish connecting in time"); });
    _open_timer->start();
    // The write timer is armed only by write, which runs only after open, so its timeout is
    // treated as a lost link rather than an open failure.
    _write_timer = single_shot_timer(_options.write_timeout);
    QObject::connect(_write_timer.get(), &QTimer::timeout, [this] { lose(); });
    scan();
}

void BleRadio::scan() {
    _agent = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
    // The interval is passed as whole milliseconds; the default of 10000 ms passes as 10000.
    _agent->setLowEnergyDiscoveryTimeout(static_cast<int>(_options.scan_timeout.count()));
    QObject::connect(_agent.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered,
                     [this](const QBluetoothDeviceInfo& info) {
                         // Once a controller exists, later discoveries are ignored, so only the
                         // first matching device is connected; a later finished signal also sees
                         // the controller and does nothing.
                         if (_controller || !is_wanted_radio(_address, device_of(info))) return;
                         _agent->stop();
                         connect_to(info);
                     });
    QObject::connect(_agent.get(), &QBluetoothDeviceDiscoveryAgent::finished, [this] {
        if (_controller) return;
        // Reached when the scan ended with no device chosen; the message names the requested
        // address when there was one.
        fail(_address ? "Bluetooth LE radio '" + *_address + "' not found"
                      : std::string("No MeshCore radio found over Bluetooth LE"));
    });
    QObject::connect(_agent.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred,
                     [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                         if (error == QBluetoothDeviceDiscoveryAgent::PoweredOffError) {
                             return fail(
                                 "Bluetooth is switched off: switch it on, or connect "
                                 "the radio over USB or WiFi instead");
                         }
                         fail("Bluetooth LE scan failed: " + _agent->errorString().toStdString());
                     });
    _agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void BleRadio::connect_to(const QBluetoothDeviceInfo& device) {
    // A device without an advertised name is named by its address in later error messages.
    _radio_name = device.name().isEmpty() ? device.address().toString().toStdString()
                                          : device.name().toStdString();
    _controller.reset(QLowEnergyController::createCentral(device));
    QObject::connect(_controller.get(), &QLowEnergyController::connected,
                     [this] { _controller->discoverServices(); });
    QObject::connect(_controller.get(), &QLowEnergyController::discoveryFinished,
                     [this] { discover_service(); });
    QObject::connect(_controller.get(), &QLowEnergyController::errorOccurred,
                     [this](QLowEnergyController::Error) {
                         // The same signal means different things by stage: after open it is a
                         // lost link, and before it an open failure carrying the controller's
                         // error text.
                         if (_open) return lose();
                         fail("Bluetooth LE connection to " + _radio_name +
                              " failed: " + _controller->errorString().toStdString());
                     });
    QObject::connect(_controller.get(), &QLowEnergyController::disconnected, [this] {
        if (_open) return lose();
        fail("The Bluetooth LE radio " + _radio_name + " dropped the connection");
    });
    _controller->connectToDevice();
}

void BleRadio::discover_service() {
    // A null service object ends the open with an error instead of being used.
    _service.reset(_controller->createServiceObject(UART_SERVICE));
    if (!_service) return fail(_radio_name + " offers no MeshCore companion service");
    QObject::connect(_service.get(), &QLowEnergyService::stateChanged,
                     [this](QLowEnergyService::ServiceState state) {
                         // Characteristics can be read only after their details are discovered, so
                         // subscribe waits for this state.
                         if (state == QLowEnergyService::RemoteServiceDiscovered) subscribe();
                     });
    QObject::connect(
        _service.get(), &QLowEnergyService::characteristicChanged,
        [this](const QLowEnergyCharacteristic& characteristic, const QByteArray& value) {
            // Notifications before open or after finishing are dropped, as are changes on any
            // characteristic but TX; frame_from_notification also drops empty or oversized values.
            if (!_open || _finished || characteristic.uuid() != UART_TX) return;
            const auto* data = reinterpret_cast<const std::uint8_t*>(value.constData());
            if (auto frame =
                    frame_from_notification({data, static_cast<std::size_t>(value.size())})) {
                _events.frame(std::move(*frame));
            }
        });
    QObject::connect(_service.get(), &QLowEnergyService::descriptorWritten,
                     [this](const QLowEnergyDescriptor&, const QByteArray&) {
                         // Only the first confirmed descriptor write opens the link; the guard
                         // keeps a repeated confirmation from reporting opened twice.
                         if (_open || _finished) return;
                         _open = true;
                         _open_timer->stop();
                         _events.opened(std::nullopt);
                     });
    QObject::connect(_service.get(), &QLowEnergyService::characteristicWritten,
                     [this](const QLowEnergyCharacteristic&, const QByteArray&) {
                         // Each confirmed write stops the timer; the queue then hands out the next
                         // waiting frame, and write re-arms the timer for it.
                         _write_timer->stop();
                         if (auto next = _writes.written()) write(std::move(*next));
                     });
    QObject::connect(
        _service.get(), &QLowEnergyService::errorOccurred,
        [this](QLowEnergyService::ServiceError error) {
            // Once open, any service error is a lost link; before it, the error ends the open.
            if (_open) return lose();
            // The radio keeps its characteristics behind an authenticated link.
            fail(error == QLowEnergyService::DescriptorWriteError
                     ? _radio_name + " refused notifications: pair it with its PIN first"
                     : "The companion service of " + _radio_name + " failed");
        });
    _service->discoverDetails();
}

void BleRadio::subscribe() {
    const auto tx = _service->characteristic(UART_TX);
    const auto config = tx.clientCharacteristicConfiguration();
    // Three things must be valid: TX, RX and TX's configuration descriptor. If any is missing, the
    // open fails.
    if (!tx.isValid() || !_service->characteristic(UART_RX).isValid() || !config.isValid()) {
        return fail(_radio_name + " lacks the companion service's characteristics");
    }
    // The confirmation of this write arrives as descriptorWritten, which marks the link open.
    _service->writeDescriptor(config, QLowEnergyCharacteristic::CCCDEnableNotification);
}

void BleRadio::send(Bytes frame) {
    // Frames sent before open or after finishing are dropped, not queued.
    if (!_open || _finished) return;
    // push gives a frame back only when no write awaits confirmation; otherwise the frame waits
    // for characteristicWritten.
    if (auto now = _writes.push(std::move(frame))) write(std::move(*now));
}

void BleRadio::write(Bytes frame) {
    // Armed before each write, so a radio that never confirms it triggers lose after
    // write_timeout.
    _write_timer->start();
    _service->writeCharacteristic(_service->characteristic(UART_RX),
                                  QByteArray(reinterpret_cast<const char*>(frame.data()),
                                             static_cast<qsizetype>(frame.size())),
                                  QLowEnergyService::WriteWithResponse);
}

void BleRadio::fail(std::string error) {
    // Because _finished is set before close and the report, a second failure or a signal raised
    // while closing finds it set and reports nothing.
    if (_finished) return;
    _finished = true;
    close();
    _events.opened(std::move(error));
}

void BleRadio::lose() {
    // Reports lost instead of opened; sharing the guard with fail means at most one of the two
    // ever reports.
    if (_finished) return;
    _finished = true;
    close();
    _events.lost();
}

void BleRadio::close() {
    // close sets _finished too, so after a close neither fail nor lose reports anything.
    _finished = true;
    if (_open_timer) _open_timer->stop();
    if (_write_timer) _write_timer->stop();
    if (_agent) _agent->stop();
    // Any disconnected or error signal this causes reaches a handler that calls lose or fail, and
    // those return at once.
    if (_controller) _controller->disconnectFromDevice();
}

}  // namespace meshcore
