# Third-party code comes from the system's packages only.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# Xlib itself, for the platform layer's watch on the display connection.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
if(VORN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VORN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Header-only packages.
# Included as "blockingconcurrentqueue.h" and "lightweightsemaphore.h".
find_path(CONCURRENTQUEUE_INCLUDE_DIR blockingconcurrentqueue.h PATH_SUFFIXES concurrentqueue REQUIRED)
add_library(vorn_concurrentqueue INTERFACE)
target_include_directories(vorn_concurrentqueue INTERFACE ${CONCURRENTQUEUE_INCLUDE_DIR})
find_path(XBYAK_INCLUDE_DIR xbyak/xbyak.h REQUIRED)
add_library(vorn_xbyak INTERFACE)
target_include_directories(vorn_xbyak INTERFACE ${XBYAK_INCLUDE_DIR})
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(vorn_stb INTERFACE)
target_include_directories(vorn_stb INTERFACE ${STB_INCLUDE_DIR})

# The overlay font shipped beside the programs (Debian package fonts-dejavu-core).
find_file(VORN_OVERLAY_FONT DejaVuSansMono-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
