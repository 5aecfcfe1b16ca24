#pragma once
// What a station or a gateway prints about its transport's trouble: the first trouble at once,
// more of it (the trouble changing, or coming back after a good moment) at most once a minute
// with how often it came, and one line when it is over. A relay that is down fails every post
// and every poll with a slightly different text; one line each would bury the check-ins.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace mesh_sync::tool {

class TroubleReport {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto EVERY = std::chrono::minutes(1);

    // `again` is the line for the end of the trouble ("transport working again").
    explicit TroubleReport(std::string again) : _again(std::move(again)) {}

    // The transport's trouble now ("" when none); the line to print, "" for none.
    std::string update(const std::string& trouble, Clock::time_point now = Clock::now());

private:
    std::string _again;
    std::string _last;            // the trouble as last seen
    std::size_t _unreported = 0;  // troubles seen since the last line
    bool _reported = false;       // a trouble line not yet followed by `_again`
    std::optional<Clock::time_point> _said_at;
};

}  // namespace mesh_sync::tool
