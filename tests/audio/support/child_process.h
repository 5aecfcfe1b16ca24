#pragma once
// Programs the audio tests start themselves (pulseaudio, pacat, parec, pactl). A Child is
// ended by its own process id when it goes out of scope, also when a test fails.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace audio_test {

class Child {
  public:
    // Starts argv[0] (looked up on PATH) with the extra environment entries; standard
    // output goes to `out` when given, else to /dev/null. Throws when it cannot start.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const std::optional<std::filesystem::path>& out = std::nullopt);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running();
    // SIGTERM, then waits for the exit.
    void end();

  private:
    pid_t pid_ = 0;
};

// Runs the program to its end; its exit status, or -1.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace audio_test
