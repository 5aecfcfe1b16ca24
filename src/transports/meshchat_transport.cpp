/*
 * Speaks MeshChat's CGI interface for the batch transport. A batch is joined with newlines into
 * one form-encoded send_message post under the call sign. Polls read the messages action and hand
 * each line of every unseen message to _deliver; the sync_status action gives both the peer count
 * and the peer list. Message ids kept in _seen_ids stop a message returned by later polls from
 * being delivered twice.
 */
#include "transports/meshchat_transport.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "sync/received_lines.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "transports/http_answer.h"

namespace mesh_sync {

namespace {

using nlohmann::json;

std::string or_default(std::string_view text, std::string fallback) {
    const auto trimmed = text_base::trim(text);
    // Empty or whitespace-only text takes the fallback.
    return trimmed.empty() ? std::move(fallback) : std::string(trimmed);
}

const json& entries_of(const json& answer) {
    static const json none = json::array();
    // A JSON null answer counts as an empty list; any other non-array throws, failing that poll.
    if (answer.is_null()) return none;
    if (!answer.is_array()) throw HttpError("MeshChat answer is not a list");
    return answer;
}

}  // namespace

MeshChatTransport::MeshChatTransport(MeshChatOptions options)
    : HttpBatchTransport(options.timing, "[MC]"),
      url(or_default(options.url, DEFAULT_URL(options.node_host))),
      call_sign(or_default(options.call_sign, std::string(DEFAULT_CALL_SIGN))) {
    // Cleared because this bus carries no heartbeats.
    wants_heartbeat = false;
}

// stop runs in the derived destructor, so the threads are joined and the last flush posts while
// _post and the other overrides still exist.
MeshChatTransport::~MeshChatTransport() { stop(); }

std::string MeshChatTransport::DEFAULT_URL(std::string_view node_host) {
    return "http://" + std::string(node_host) + ":8080/cgi-bin/meshchat";
}

std::string MeshChatTransport::_start_message() const {
    return "[MC] MeshChat transport on " + url + " call_sign=" + repr_text(call_sign);
}

std::string MeshChatTransport::_read_action(std::string_view action) {
    // Uses "&" when the URL already has a query, so ".../meshchat" gives
    // ".../meshchat?action=messages".
    const char joiner = url.find('?') == std::string::npos ? '?' : '&';
    return http_fetch(_request(url + joiner + "action=" + std::string(action)));
}

void MeshChatTransport::_post(const std::vector<std::string>& batch) {
    std::string message;
    for (const auto& line : batch) {
        if (!message.empty()) message += '\n';
        message += line;
    }
    HttpRequest request = _request(url);
    request.post = true;
    request.headers.emplace_back("Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    // Each field is percent-encoded; epoch is the current Unix time in seconds.
    request.body = "action=send_message&message=" + _url_quote(message) +
                   "&call_sign=" + _url_quote(call_sign) +
                   "&epoch=" + std::to_string(std::time(nullptr));
    http_fetch(request);
}

void MeshChatTransport::_poll_messages() {
    const json answer = json::parse(_read_action("messages"));
    for (const json& message : entries_of(answer)) {
        const std::string id = answer_text(answer_field(message, "id")).value_or("");
        // A message without an id is skipped, as is one already seen.
        if (id.empty() || !_seen_ids.insert(id).second) continue;
        const std::string text = answer_text(answer_field(message, "message")).value_or("");
        // One message may hold many lines, since _post joins a batch with newlines.
        for (const auto& line : split_received_lines(text)) _deliver(line);
    }
}

void MeshChatTransport::_poll_status() {
    // Whatever this throws is ignored by the receive loop, leaving the previous count.
    _peer_count = static_cast<int>(entries_of(json::parse(_read_action("sync_status"))).size());
}

std::vector<std::pair<std::string, std::int64_t>> MeshChatTransport::sync_peers() {
    std::vector<std::pair<std::string, std::int64_t>> peers;
    try {
        const json answer = json::parse(_read_action("sync_status"));
        for (const json& entry : entries_of(answer)) {
            const std::string node = answer_text(answer_field(entry, "node")).value_or("");
            if (node.empty()) continue;
            // Entries without a node are skipped; a missing or unreadable epoch becomes 0.
            peers.emplace_back(node, answer_integer(answer_field(entry, "epoch")).value_or(0));
        }
    } catch (const std::exception& error) {
        // json::parse errors are std::exceptions too, so a malformed answer also gives an empty
        // list.
        _set_last_error(error.what());
        return {};
    }
    return peers;
}

}  // namespace mesh_sync
