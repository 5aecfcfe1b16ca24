// fake-radio: a simulated MeshCore companion radio for tests, demos and trying Vandrel
// without hardware. See --help.

#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "command_line.h"
#include "fake_radio.h"
#include "files/arguments.h"
#include "files/stop_requests.h"

int main(int argc, char** argv) {
    using namespace fake_radio;
    CommandLine command_line;
    try {
        command_line = parse_command_line(file_base::utf8_arguments(argc, argv));
    } catch (const std::invalid_argument& error) {
        std::cerr << "fake-radio: " << error.what() << "\nTry 'fake-radio --help'.\n";
        return 2;
    }
    if (command_line.help) {
        std::cout << help_text();
        return 0;
    }

    // Signals (and the quit line) end the wait below.
    file_base::StopRequests stop_requests;

#if defined(SIGTTIN)
    // Started in the background of a terminal, reading control lines from it would stop the
    // whole radio; ignored, such a read just fails and the radio runs on.
    std::signal(SIGTTIN, SIG_IGN);
#endif

    Options& options = command_line.options;
    options.on_quit = [] { file_base::StopRequests::raise(); };
    std::unique_ptr<FakeRadio> radio;
    try {
        auto routes = command_line.routes.empty() ? default_routes() : command_line.routes;
        options.mesh =
            command_line.mesh_file.empty()
                ? std::make_shared<Mesh>(routes, command_line.loss_percent)
                : std::make_shared<Mesh>(routes, command_line.mesh_file, command_line.loss_percent);
        radio = std::make_unique<FakeRadio>(options);
    } catch (const std::exception& error) {
        std::cerr << "fake-radio: " << error.what() << "\n";
        return 1;
    }
    if (options.tcp_port) std::cout << "listening on 127.0.0.1:" << radio->tcp_port() << std::endl;
    if (!options.serial_path.empty()) std::cout << "serial on " << options.serial_path << std::endl;
    std::cout << "node name " << radio->node_name() << std::endl;

    for (const std::string& line : command_line.control_lines) radio->run(line);
    // Control lines typed while running; the reader may still be waiting for input at exit.
    static std::mutex live_mutex;
    static FakeRadio* live = radio.get();
    std::thread([] {
        for (std::string line; std::getline(std::cin, line);) {
            std::lock_guard lock(live_mutex);
            if (!live) return;
            if (auto error = live->run(line)) std::cerr << "fake-radio: " << *error << std::endl;
        }
    }).detach();

    while (!stop_requests.arrived_within(std::chrono::hours(1))) {
    }
    {
        std::lock_guard lock(live_mutex);
        live = nullptr;
    }
    radio.reset();
    return 0;
}
