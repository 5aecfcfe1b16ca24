// Answers of the relay and of MeshChat are outside bytes: the fields the transports read from
// them (messages, cursor, line, station_count; id, message, node, epoch) through http_answer.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "transports/http_answer.h"

namespace {

using nlohmann::json;
using namespace mesh_sync;

// Reads every field a transport reads, from the answer itself and from each of its entries.
void read_fields(const json& value) {
    for (const char* key : {"cursor", "station_count", "epoch"}) {
        answer_integer(answer_field(value, key));
    }
    for (const char* key : {"line", "id", "message", "node", "station"}) {
        answer_text(answer_field(value, key));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json answer = json::parse(data, data + size, nullptr, false);
    if (answer.is_discarded()) return 0;
    read_fields(answer);
    answer_integer(answer);
    answer_text(answer);
    // The relay's answer holds its lines under "messages"; MeshChat's is the list itself.
    for (const json* entries : {&answer_field(answer, "messages"), &answer}) {
        if (!entries->is_array()) continue;
        for (const json& entry : *entries) read_fields(entry);
    }
    return 0;
}
