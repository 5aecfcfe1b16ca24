/*
 * Stops the radio transport on a detached thread; the lambda's captured shared pointer keeps it
 * alive until stop returns.
 */
#include "app/link_control.h"

#include <exception>
#include <string>
#include <thread>

#include "app/diag.h"
#include "radio/cw_mesh_transport.h"

namespace vandrel {

void run_detached(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void stop_in_background(std::shared_ptr<CWMeshTransport> transport) {
    if (!transport) {
        return;
    }
    run_detached([transport = std::move(transport)] {
        try {
            // An exception leaving a detached thread would call std::terminate, so it is logged
            // here instead.
            transport->stop();
        } catch (const std::exception& error) {
            diag(std::string("[MESH] stopping the link failed: ") + error.what());
        }
    });
}

}  // namespace vandrel
