// Feeds any bytes to the sync line readers and checks that what they read survives the
// way back out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/digest.h"
#include "sync/heartbeat_chat.h"
#include "sync/mesh_event.h"
#include "sync/record_line.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mesh_sync;
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    try {
        const MeshEvent ev = parse(line);
        require(parse(serialize(ev)) == ev);
    } catch (const FormatError&) {
    }

    if (const auto record = parse_record(line)) {
        require(parse_record(serialize_record(*record)) == record);
    }

    if (const auto heartbeat = parse_heartbeat(line)) {
        require(parse_heartbeat(make_heartbeat(heartbeat->station, BibTable{})).has_value());
    }

    // Chat escaping turns line breaks into blanks and make_chat cuts the text, so only
    // messages that neither touches come back exactly.
    if (const auto chat = parse_chat(line)) {
        const bool exact = line.find_first_of("\r\n") == std::string_view::npos &&
                           !chat->msgid.empty() &&
                           text_base::utf8_head(chat->text, MAX_CHAT).size() == chat->text.size();
        const auto back =
            parse_chat(make_chat(chat->sender, chat->recipient, chat->text, chat->msgid));
        require(back.has_value() && (!exact || *back == *chat));
    }

    if (const auto digest = parse_digest(line))
        require(parse_digest(make_digest(*digest)) == digest);

    require(_unesc(_esc(line)) == line);
    return 0;
}
