#pragma once
// How an event is named on the relay: stations that type the agency and event names with other
// capitals, blanks or hyphens still meet in one bucket, under one token.

#include <string>
#include <string_view>

namespace mesh_sync {

// The relay used when no override is given. A relay-server on this machine, so that nothing
// leaves it until the operator names a relay.
inline constexpr std::string_view RELAY_URL = "https://localhost:8443";

// Trimmed, lower-cased, only ASCII letters and digits kept, at most 64 of them.
std::string normalize(std::string_view name);

struct RelayIds {
    std::string bucket;  // 16 hex digits: names the event in the URL path
    std::string token;   // 32 hex digits: travels only in the X-HV-Token header
};

// From HMAC-SHA256 keyed with the normalised agency over the normalised event name.
RelayIds relay_ids(std::string_view agency, std::string_view event);

// The override without blanks around it and without trailing "/"; `fallback` when that is empty.
std::string relay_url(std::string_view override_url, std::string_view fallback = RELAY_URL);

}  // namespace mesh_sync
