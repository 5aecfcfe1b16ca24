/*
 * Lines from all threads go through one function-local mutex; endl flushes each line.
 */
#include "interrupt_wait.h"

#include <iostream>
#include <mutex>

namespace mesh_sync::tool {

void print_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line << std::endl;
}

}  // namespace mesh_sync::tool
