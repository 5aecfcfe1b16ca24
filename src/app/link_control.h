#pragma once
// What the link control's sources share: the status colours and the short-lived worker
// threads that do the radio's blocking calls away from the window thread.

#include <QColor>
#include <functional>
#include <memory>

namespace vandrel {

class CWMeshTransport;

inline const QColor STATUS_GREY{"#888888"};
inline const QColor STATUS_RED{"#c03030"};
inline const QColor STATUS_AMBER{"#b08000"};
inline const QColor STATUS_OFFLINE{"#b06000"};
inline const QColor STATUS_GREEN{"#2a7a3a"};
inline const QColor STATUS_WARNING{"#c06000"};

// Runs the task on a thread of its own that never holds the program open.
void run_detached(std::function<void()> task);

// Stops the transport on a worker thread, so that the window never waits for the radio;
// a failure there is logged. The transport is let go there too.
void stop_in_background(std::shared_ptr<CWMeshTransport> transport);

}  // namespace vandrel
