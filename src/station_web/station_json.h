#pragma once
// The desk's answers as the page reads them: JSON objects with the same names.

#include <nlohmann/json.hpp>

#include "station/audit_log.h"
#include "station/race_board.h"
#include "station/station_desk.h"

namespace checkin {

nlohmann::json to_json(const RunnerView& runner);
nlohmann::json to_json(const Board& board);
nlohmann::json to_json(const Outcome& outcome);
nlohmann::json to_json(const RecentEntry& entry);
nlohmann::json to_json(const AuditEntry& entry);
nlohmann::json to_json(const TentRace& race);
nlohmann::json to_json(const WholeRace& race);

}  // namespace checkin
