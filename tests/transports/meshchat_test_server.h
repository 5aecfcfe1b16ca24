/*
 * Serves canned MeshChat answers from an httplib server bound to a free loopback port, with listen
 * running on its own thread. The GET and POST handlers share the message list, peer list, post log
 * and per-action read counts under one mutex. Accepted posts join the message list, so later
 * message reads return them. The failure switches are atomics, read without the mutex. The
 * constructor returns only once the server is running, and the destructor stops it before joining
 * the thread.
 */
#pragma once
// A MeshChat-compatible server on 127.0.0.1 holding its messages in memory, as the station's
// own AREDN node would: GET ?action=messages and ?action=sync_status, POST send_message.
// Tests can make posts fail (slowly, to queue lines meanwhile) and read what was posted.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace meshchat_test {

using Clock = std::chrono::steady_clock;

// One record per POST, refused ones included. refused holds the value of fail_posts at the moment
// the post arrived.
struct Post {
    std::string body;  // as sent, to check the fields and their order
    std::string message;
    std::string call_sign;
    std::string epoch;
    Clock::time_point at;
    bool refused;
};

class MeshChatTestServer {
public:
    MeshChatTestServer() {
        _server.Get("/cgi-bin/meshchat",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        std::lock_guard lock(_mutex);
                        const std::string action = request.get_param_value("action");
                        // Every GET is counted, including unknown actions and reads answered while
                        // broken_reads is set.
                        ++_reads[action];
                        if (broken_reads) {
                            // An HTML page in place of JSON, so clients can be tested on answers
                            // they cannot parse.
                            response.set_content("<html>node is rebooting</html>", "text/html");
                        } else if (action == "messages") {
                            response.set_content(_messages.dump(), "application/json");
                        } else if (action == "sync_status") {
                            response.set_content(_peers.dump(), "application/json");
                        } else {
                            response.status = 400;
                        }
                    });
        _server.Post("/cgi-bin/meshchat",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         // The delay is read and slept before the lock is taken, so a slow post
                         // does not hold up concurrent GETs.
                         const double delay = post_delay;
                         if (delay > 0)
                             std::this_thread::sleep_for(std::chrono::duration<double>(delay));
                         std::lock_guard lock(_mutex);
                         Post post{request.body,
                                   request.get_param_value("message"),
                                   request.get_param_value("call_sign"),
                                   request.get_param_value("epoch"),
                                   Clock::now(),
                                   fail_posts.load()};
                         _posts.push_back(post);
                         if (post.refused) {
                             response.status = 500;
                             return;
                         }
                         // The id counts all posts, refused ones too: a refused post followed by
                         // an accepted one gives the id "p2".
                         _messages.push_back({{"id", "p" + std::to_string(_posts.size())},
                                              {"message", post.message},
                                              {"call_sign", post.call_sign}});
                         response.set_content("{\"status\":200}", "application/json");
                     });
        // Port 0 binding picks any free port, so several servers can run side by side.
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~MeshChatTestServer() {
        // stop makes listen_after_bind return; without it the join would block forever.
        _server.stop();
        _thread.join();
    }

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/meshchat";
    }

    void add_message(const nlohmann::json& message) {
        std::lock_guard lock(_mutex);
        _messages.push_back(message);
    }
    void set_peers(nlohmann::json peers) {
        std::lock_guard lock(_mutex);
        _peers = std::move(peers);
    }
    // Returns a copy taken under the lock, so callers can inspect it while handlers keep
    // appending.
    std::vector<Post> posts() const {
        std::lock_guard lock(_mutex);
        return _posts;
    }
    int reads(const std::string& action) const {
        std::lock_guard lock(_mutex);
        const auto found = _reads.find(action);
        // An action never asked for counts as 0 reads.
        return found == _reads.end() ? 0 : found->second;
    }

    std::atomic<bool> fail_posts{false};
    std::atomic<double> post_delay{0.0};
    std::atomic<bool> broken_reads{false};
    int port = 0;

private:
    httplib::Server _server;
    std::thread _thread;
    mutable std::mutex _mutex;
    nlohmann::json _messages = nlohmann::json::array();
    nlohmann::json _peers = nlohmann::json::array();
    std::vector<Post> _posts;
    std::map<std::string, int> _reads;
};

}  // namespace meshchat_test
