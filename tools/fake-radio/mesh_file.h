#pragma once
// Carries a mesh's packets between processes through one append-only file on the local
// disk: each packet is one line "<writer tag> <packet hex>", and every process polls for
// the lines of the others.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "files/shared_file.h"
#include "meshcore/value.h"

namespace fake_radio {

class MeshFile {
public:
    using Listener = std::function<void(const meshcore::Bytes& packet)>;

    // Hears only what is written after this point. Throws std::system_error when the file
    // cannot be opened or created.
    MeshFile(const std::filesystem::path& path, Listener listener);
    ~MeshFile();
    MeshFile(const MeshFile&) = delete;
    MeshFile& operator=(const MeshFile&) = delete;

    void append(const meshcore::Bytes& packet);

private:
    void poll(std::stop_token stop);
    void read_new_lines();

    std::string _tag;
    file_base::SharedFile _file;
    Listener _listener;
    std::uintmax_t _offset = 0;
    std::string _partial;
    std::jthread _poller;  // last: stops before the rest goes
};

}  // namespace fake_radio
