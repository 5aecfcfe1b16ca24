#pragma once
// A relay server, reached over a cellular or any internet link, as the message bus: lines are
// posted to and polled from the event's bucket. The relay hands out a cursor that only grows
// and never returns a station its own posts, so a restart at cursor 0 is a free catch-up and
// no echo comes back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "sync/relay_ids.h"
#include "transports/http_batch_transport.h"

namespace mesh_sync {

// What the relay takes in one post. Line bytes are counted raw and JSON may write a byte as six
// ("\u001f"), so the batch bytes keep the body well under the relay's 4 MiB.
inline constexpr PostLimits RELAY_POST_LIMITS{
    .lines = 10'000, .line_bytes = 4096, .batch_bytes = 512 * 1024};

struct CellOptions {
    std::string agency{};
    std::string event{};
    std::string station{};                             // trimmed
    std::string url{};                                 // override of the relay; see relay_url
    std::string default_url = std::string(RELAY_URL);  // the relay when there is no override
    std::string ca_file{};  // PEM certificates to trust instead of the system's
    HttpTiming timing{};
};

class CellTransport : public HttpBatchTransport {
public:
    explicit CellTransport(CellOptions options);
    ~CellTransport() override;

    // Called with the poster of each line handed out, before the line, on the poll thread.
    std::function<void(const std::string& poster)> on_poster;

    bool online() const { return _online; }
    int station_count() const { return _station_count; }
    std::int64_t cursor() const { return _cursor; }
    // True once a poll found nothing new: the relay's backlog, from cursor 0 all of the event,
    // has been read.
    bool caught_up() const { return _caught_up; }

    const std::string agency;
    const std::string event;
    const std::string station;
    const std::string base;
    const std::string bucket;

private:
    CellTransport(CellOptions& options, RelayIds ids);

    void _post(const std::vector<std::string>& batch) override;
    void _poll_messages() override;
    void _poll_status() override;
    std::string _start_message() const override;
    void _on_post_ok() override;
    void _on_link(bool up) override;

    // GET (no body) or POST (a JSON body) of one relay path; the answer must be JSON.
    std::string _relay(std::string_view path, std::string_view query, std::string body);

    const std::string _token;  // never logged, never in a URL
    const std::string _ca_file;
    std::atomic<std::int64_t> _cursor{0};
    std::atomic<int> _station_count{0};
    std::atomic<bool> _online{false};
    std::atomic<bool> _caught_up{false};
};

}  // namespace mesh_sync
