/*
 * Prints a trouble line at most once a minute, counting each change of the trouble text meanwhile,
 * and prints the end line only after a trouble line was printed.
 */
#include "trouble_report.h"

namespace mesh_sync::tool {

std::string TroubleReport::update(const std::string& trouble, Clock::time_point now) {
    if (trouble.empty()) {
        _last.clear();
        if (!_reported) return {};
        _reported = false;
        return _again;
    }
    // A repeat of the same text is not counted; after a good moment `_last` is empty, so the same
    // text counts again.
    if (trouble != _last) ++_unreported;
    _last = trouble;
    if (_unreported == 0 || (_said_at && now - *_said_at < EVERY)) return {};
    std::string line = "trouble: " + trouble;
    if (_unreported > 1) {
        line += " (" + std::to_string(_unreported) + " times since the last report)";
    }
    _unreported = 0;
    _reported = true;
    _said_at = now;
    return line;
}

}  // namespace mesh_sync::tool
