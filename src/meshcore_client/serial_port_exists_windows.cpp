#include <windows.h>

#include "files/utf8_path.h"
#include "meshcore_client/serial_link.h"

namespace meshcore {

// COM ports are devices, not files: open one to see. "COM10" and above only open as
// "\\.\COM10", which works for every port.
bool serial_port_exists(const std::string& port) {
    const std::string device = port.starts_with("\\\\.\\") ? port : "\\\\.\\" + port;
    HANDLE handle = CreateFileW(file_base::utf8_path(device).c_str(), GENERIC_READ | GENERIC_WRITE,
                                0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;  // busy is there
}

}  // namespace meshcore
