/*
 * Loads settings by overlaying config.json on DEFAULTS, reading an older folder's file only when
 * the current one is absent. Saving writes indented JSON to a temporary file, syncs it to disk and
 * then renames it over the target.
 */
#include "app/settings.h"

#include <QSaveFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/app_folder.h"
#include "app/constants.h"
#include "app/diag.h"
#include "app/modes.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vandrel {
namespace fs = std::filesystem;

// A key missing from the file, or holding null, an array or an object, keeps the value given here.
const Settings DEFAULTS = {
    {"callsign", ""},
    {"wpm", 15},
    {"fwpm", 15},
    {"tone", 600},
    {"volume", 60},
    {"rx_mode", mode_text(RxMode::Both)},
    {"key_input", mode_text(KeyInput::Vail)},
    {"keyer", mode_text(KeyerChoice::Straight)},
    {"paddles_swapped", false},
    {"letter_gap", 2.5},
    {"debug", false},
    {"timing_bar", true},
    {"link", mode_text(LinkKind::Offline)},
    {"link_addr", ""},
    {"channel", "Public"},
};

std::string config_text(const Settings& cfg) {
    // Two-space indent, ASCII-only output, and invalid UTF-8 replaced rather than throwing.
    return cfg.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// QSaveFile renames without syncing; the data must be on disk before the rename.
bool sync_to_disk(int fd) {
#if defined(_WIN32)
    return fd < 0 || _commit(fd) == 0;
#else
    return fd < 0 || fsync(fd) == 0;
#endif
}

bool same_file(const fs::path& a, const fs::path& b) {
    // Compares absolute, lexically normalised paths, so "a/./config.json" and "a/config.json"
    // match; links are not resolved.
    return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
}

// A file that cannot be read as settings is copied beside itself before the defaults are
// saved over it, so the operator can still recover its values.
void keep_unreadable(const fs::path& path) {
    fs::path bad = path;
    bad += ".bad";
    std::error_code ec;
    fs::copy_file(path, bad, fs::copy_options::overwrite_existing, ec);
    diag("[CONFIG] " + path.string() + " is unreadable; " +
         (ec ? "could not keep a copy (" + ec.message() + ")"
             : "kept as " + bad.filename().string()) +
         ", using the defaults");
}

// Null, arrays and objects are no value any known key can hold.
bool holds_a_value(const Settings& value) {
    return !value.is_null() && !value.is_array() && !value.is_object();
}

void merge_file(Settings& cfg, const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // With exceptions off, a parse error yields a discarded value, which is not an object, so it
    // and any non-object JSON such as an array go to keep_unreadable.
    const Settings read = Settings::parse(text, nullptr, false);
    if (!read.is_object()) {
        keep_unreadable(path);
        return;
    }
    for (const auto& [key, value] : read.items()) {
        // Unknown keys are kept whatever they hold, so they survive a save; a known key takes the
        // file's value only if it is a scalar, e.g. "wpm": null leaves 15.
        if (!DEFAULTS.contains(key) || holds_a_value(value)) {
            cfg[key] = value;
        }
    }
}

}  // namespace

Settings load_config_from(const fs::path& path, const fs::path& legacy_dir) {
    Settings cfg = DEFAULTS;
    fs::path source = path;
    std::error_code ec;
    // Only a missing current file looks in the legacy folder; an existing but unreadable one is
    // handled by merge_file instead.
    if (!fs::exists(path, ec)) {
        const fs::path legacy = legacy_dir / "config.json";
        if (fs::exists(legacy, ec) && !same_file(legacy, path)) {
            source = legacy;
            diag("[CONFIG] migrating settings from " + legacy.string());
        }
    }
    // merge_file returns quietly when the source cannot be opened, so a first run gets the
    // defaults untouched.
    merge_file(cfg, source);
    return cfg;
}

Settings load_config() { return load_config_from(_config_path(), legacy_dir()); }

std::string write_config(const fs::path& path, const Settings& cfg) {
    QSaveFile file(QString::fromStdU16String(path.u16string()));
    const std::string text = config_text(cfg);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString().toStdString();
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        return file.errorString().toStdString();
    }
    file.flush();
    if (!sync_to_disk(file.handle())) {
        // cancelWriting discards the temporary file, so the old config stays in place.
        file.cancelWriting();
        return std::strerror(errno);
    }
    if (!file.commit()) {
        return file.errorString().toStdString();
    }
    return {};
}

void save_config(const Settings& cfg) {
    const std::string error = write_config(_config_path(), cfg);
    if (!error.empty()) {
        diag("[CONFIG] save failed: " + error);
    }
}

}  // namespace vandrel
