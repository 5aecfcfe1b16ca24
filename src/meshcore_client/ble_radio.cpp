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
    : address_(std::move(address)), options_(options), events_(std::move(events)) {}

BleRadio::~BleRadio() = default;

void BleRadio::open() {
    if (QBluetoothLocalDevice::allDevices().isEmpty()) {
        return fail("No Bluetooth adapter found: connect the radio over USB or WiFi instead");
    }
    open_timer_ = single_shot_timer(options_.open_timeout);
    QObject::connect(open_timer_.get(), &QTimer::timeout,
                     [this] { fail("The Bluetooth LE radio did not finish connecting in time"); });
    open_timer_->start();
    write_timer_ = single_shot_timer(options_.write_timeout);
    QObject::connect(write_timer_.get(), &QTimer::timeout, [this] { lose(); });
    scan();
}

void BleRadio::scan() {
    agent_ = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
    agent_->setLowEnergyDiscoveryTimeout(static_cast<int>(options_.scan_timeout.count()));
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered,
                     [this](const QBluetoothDeviceInfo& info) {
                         if (controller_ || !is_wanted_radio(address_, device_of(info))) return;
                         agent_->stop();
                         connect_to(info);
                     });
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::finished, [this] {
        if (controller_) return;
        fail(address_ ? "Bluetooth LE radio '" + *address_ + "' not found"
                      : std::string("No MeshCore radio found over Bluetooth LE"));
    });
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred,
                     [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                         if (error == QBluetoothDeviceDiscoveryAgent::PoweredOffError) {
                             return fail(
                                 "Bluetooth is switched off: switch it on, or connect "
                                 "the radio over USB or WiFi instead");
                         }
                         fail("Bluetooth LE scan failed: " + agent_->errorString().toStdString());
                     });
    agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void BleRadio::connect_to(const QBluetoothDeviceInfo& device) {
    radio_name_ = device.name().isEmpty() ? device.address().toString().toStdString()
                                          : device.name().toStdString();
    controller_.reset(QLowEnergyController::createCentral(device));
    QObject::connect(controller_.get(), &QLowEnergyController::connected,
                     [this] { controller_->discoverServices(); });
    QObject::connect(controller_.get(), &QLowEnergyController::discoveryFinished,
                     [this] { discover_service(); });
    QObject::connect(controller_.get(), &QLowEnergyController::errorOccurred,
                     [this](QLowEnergyController::Error) {
                         if (open_) return lose();
                         fail("Bluetooth LE connection to " + radio_name_ +
                              " failed: " + controller_->errorString().toStdString());
                     });
    QObject::connect(controller_.get(), &QLowEnergyController::disconnected, [this] {
        if (open_) return lose();
        fail("The Bluetooth LE radio " + radio_name_ + " dropped the connection");
    });
    controller_->connectToDevice();
}

void BleRadio::discover_service() {
    service_.reset(controller_->createServiceObject(UART_SERVICE));
    if (!service_) return fail(radio_name_ + " offers no MeshCore companion service");
    QObject::connect(service_.get(), &QLowEnergyService::stateChanged,
                     [this](QLowEnergyService::ServiceState state) {
                         if (state == QLowEnergyService::RemoteServiceDiscovered) subscribe();
                     });
    QObject::connect(
        service_.get(), &QLowEnergyService::characteristicChanged,
        [this](const QLowEnergyCharacteristic& characteristic, const QByteArray& value) {
            if (!open_ || finished_ || characteristic.uuid() != UART_TX) return;
            const auto* data = reinterpret_cast<const std::uint8_t*>(value.constData());
            if (auto frame =
                    frame_from_notification({data, static_cast<std::size_t>(value.size())})) {
                events_.frame(std::move(*frame));
            }
        });
    QObject::connect(service_.get(), &QLowEnergyService::descriptorWritten,
                     [this](const QLowEnergyDescriptor&, const QByteArray&) {
                         if (open_ || finished_) return;
                         open_ = true;
                         open_timer_->stop();
                         events_.opened(std::nullopt);
                     });
    QObject::connect(service_.get(), &QLowEnergyService::characteristicWritten,
                     [this](const QLowEnergyCharacteristic&, const QByteArray&) {
                         write_timer_->stop();
                         if (auto next = writes_.written()) write(std::move(*next));
                     });
    QObject::connect(
        service_.get(), &QLowEnergyService::errorOccurred,
        [this](QLowEnergyService::ServiceError error) {
            if (open_) return lose();
            // The radio keeps its characteristics behind an authenticated link.
            fail(error == QLowEnergyService::DescriptorWriteError
                     ? radio_name_ + " refused notifications: pair it with its PIN first"
                     : "The companion service of " + radio_name_ + " failed");
        });
    service_->discoverDetails();
}

void BleRadio::subscribe() {
    const auto tx = service_->characteristic(UART_TX);
    const auto config = tx.clientCharacteristicConfiguration();
    if (!tx.isValid() || !service_->characteristic(UART_RX).isValid() || !config.isValid()) {
        return fail(radio_name_ + " lacks the companion service's characteristics");
    }
    service_->writeDescriptor(config, QLowEnergyCharacteristic::CCCDEnableNotification);
}

void BleRadio::send(Bytes frame) {
    if (!open_ || finished_) return;
    if (auto now = writes_.push(std::move(frame))) write(std::move(*now));
}

void BleRadio::write(Bytes frame) {
    write_timer_->start();
    service_->writeCharacteristic(service_->characteristic(UART_RX),
                                  QByteArray(reinterpret_cast<const char*>(frame.data()),
                                             static_cast<qsizetype>(frame.size())),
                                  QLowEnergyService::WriteWithResponse);
}

void BleRadio::fail(std::string error) {
    if (finished_) return;
    finished_ = true;
    close();
    events_.opened(std::move(error));
}

void BleRadio::lose() {
    if (finished_) return;
    finished_ = true;
    close();
    events_.lost();
}

void BleRadio::close() {
    finished_ = true;
    if (open_timer_) open_timer_->stop();
    if (write_timer_) write_timer_->stop();
    if (agent_) agent_->stop();
    if (controller_) controller_->disconnectFromDevice();
}

}  // namespace meshcore
