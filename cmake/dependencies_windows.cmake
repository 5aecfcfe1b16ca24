# The Windows build: only what Debian has for mingw-w64 (zlib, googletest's sources) and
# Windows' own libraries. No Qt, PortAudio, OpenSSL or libcurl: the window, the sound and the
# Bluetooth link are not built; CNG and WinHTTP stand in for OpenSSL and libcurl.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# Static runtimes: the programs run from any folder, with no DLLs beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows 10 APIs; wide-character entry points; none of the GDI macros (ERROR, ...) that
# clash with our names. The C99 printf (%zu) and the POSIX localtime_r of mingw-w64.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN NOGDI __USE_MINGW_ANSI_STDIO=1 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# Header-only Asio and nlohmann-json come from Debian's headers through a folder holding just
# those, so no Linux header ever reaches the cross compiler.
set(vandrel_win_headers ${PROJECT_BINARY_DIR}/windows-headers)
file(MAKE_DIRECTORY ${vandrel_win_headers})
foreach(entry asio asio.hpp nlohmann)
  if(NOT EXISTS ${vandrel_win_headers}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${vandrel_win_headers}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${vandrel_win_headers})
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(asio INTERFACE Threads::Threads ws2_32 mswsock)

add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${vandrel_win_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# googletest from Debian's sources, built with the cross compiler (it names its GTest:: targets).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# GCC checks printf formats against Microsoft's printf here even though mingw-w64's C99 printf
# is the one linked; the Linux build checks the same formats.
add_compile_options(-Wno-format)
