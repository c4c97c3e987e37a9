# The libraries of fuelsim and the data it reads, described once for both builds: the desktop
# build (the top-level CMakeLists.txt) and the page (web/CMakeLists.txt, under Emscripten).
#
#   fuelsim_machine      platform/machine: the PC (screen, drawing, fonts, PC services, files)
#   fuelsim_core         src: the station
#   fuelsim_runs         experiments: a run's collector, its figures and the CSV files
#   fuelsim_png          PNG pictures of the screen                             (desktop only)
#   fuelsim_headless     platform/headless: the headless machine, scripted runs  (desktop only)
#   fuelsim_window       platform/window: the SDL2 window                        (desktop only)
#   fuelsim_experiments  experiments: batches, summaries and charts              (desktop only)
#   fuelsim_browser      platform/browser: the page's back end                   (web only)
#   fuelsim_desktop      the machine with the window (its default) and the headless machine
#
# Each folder's sources are taken whole (experiments/ less the run's files), so a new file needs
# no change here. Before including
# this, set FUELSIM_DATA_DIR (where the data is gathered) and FUELSIM_DATA_DIR_AT_RUN_TIME (the
# directory the machine falls back on at run time, or empty).
get_filename_component(FUELSIM_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(FUELSIM_PSF_FONT /usr/share/consolefonts/alt-8x8.psf.gz CACHE FILEPATH "PC 8x8 console font")
set(FUELSIM_HERSHEY_DIR /usr/share/hershey-fonts CACHE PATH "Hershey font files (hershey-fonts-data)")
if(NOT EXISTS ${FUELSIM_PSF_FONT})
  message(FATAL_ERROR "${FUELSIM_PSF_FONT} not found: install Debian's console-data")
endif()
if(NOT EXISTS ${FUELSIM_HERSHEY_DIR}/rowmant.jhf)
  message(FATAL_ERROR "Hershey fonts not found in ${FUELSIM_HERSHEY_DIR}: install Debian's hershey-fonts-data")
endif()

# ---- the data: pictures, stroked fonts and icons, gathered in FUELSIM_DATA_DIR ----------------
set(FUELSIM_PICTURES kz_cars.bmp kz_welcm.bmp kz_help.bmp)
set(FUELSIM_STROKED_FONTS rowmant.jhf futural.jhf)
set(FUELSIM_ICON_SIZES 16 32 48 64 128 256)
file(MAKE_DIRECTORY ${FUELSIM_DATA_DIR})
set(FUELSIM_DATA_FILES)
foreach(f ${FUELSIM_PICTURES} HERSHEY-NOTICE)
  if(EXISTS ${FUELSIM_ROOT}/data/${f})
    configure_file(${FUELSIM_ROOT}/data/${f} ${FUELSIM_DATA_DIR}/${f} COPYONLY)
    list(APPEND FUELSIM_DATA_FILES ${FUELSIM_DATA_DIR}/${f})
  endif()
endforeach()
foreach(font ${FUELSIM_STROKED_FONTS})
  configure_file(${FUELSIM_HERSHEY_DIR}/${font} ${FUELSIM_DATA_DIR}/${font} COPYONLY)
  list(APPEND FUELSIM_DATA_FILES ${FUELSIM_DATA_DIR}/${font})
endforeach()

# ---- the machine -----------------------------------------------------------------------------
file(GLOB MACHINE_SOURCES CONFIGURE_DEPENDS ${FUELSIM_ROOT}/platform/machine/*.cpp)
list(REMOVE_ITEM MACHINE_SOURCES ${FUELSIM_ROOT}/platform/machine/png_writer.cpp)
# The 8 x 8 font's glyphs become a generated source of the machine.
set(FONT8X8_SOURCE ${CMAKE_BINARY_DIR}/font8x8.cpp)
add_custom_command(OUTPUT ${FONT8X8_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DPSF=${FUELSIM_PSF_FONT} -DOUT=${FONT8X8_SOURCE}
          -P ${FUELSIM_ROOT}/cmake/font8x8.cmake
  DEPENDS ${FUELSIM_PSF_FONT} ${FUELSIM_ROOT}/cmake/font8x8.cmake
  COMMENT "Converting the 8 x 8 console font")
add_library(fuelsim_machine STATIC ${MACHINE_SOURCES} ${FONT8X8_SOURCE})
target_include_directories(fuelsim_machine PUBLIC ${FUELSIM_ROOT})
target_compile_definitions(fuelsim_machine PRIVATE FUELSIM_PSF_FONT="${FUELSIM_PSF_FONT}")
if(FUELSIM_DATA_DIR_AT_RUN_TIME)
  target_compile_definitions(fuelsim_machine PRIVATE
    FUELSIM_BUILD_DATA_DIR="${FUELSIM_DATA_DIR_AT_RUN_TIME}")
endif()

# What the station and the experiments never call themselves (getenv, fopen, open, exit): the
# header marks them before each of their sources, and a call is a compile error.
set(FUELSIM_FORBIDDEN_CALLS "SHELL:-include ${FUELSIM_ROOT}/platform/machine/forbidden_calls.h")

# ---- the station -----------------------------------------------------------------------------
file(GLOB CORE_SOURCES CONFIGURE_DEPENDS ${FUELSIM_ROOT}/src/*.cpp)
add_library(fuelsim_core STATIC ${CORE_SOURCES})
target_include_directories(fuelsim_core PUBLIC ${FUELSIM_ROOT}/src)
target_link_libraries(fuelsim_core PUBLIC fuelsim_machine)
target_compile_options(fuelsim_core PRIVATE ${FUELSIM_FORBIDDEN_CALLS})

# ---- a run as the experiments record it ------------------------------------------------------
# The collector of a run's events, a run's figures and the CSV files: the batch's replications
# and the page's live figures share them.
set(RUNS_SOURCES ${FUELSIM_ROOT}/experiments/run_collector.cpp
    ${FUELSIM_ROOT}/experiments/run_figures.cpp ${FUELSIM_ROOT}/experiments/figures.cpp)
add_library(fuelsim_runs STATIC ${RUNS_SOURCES})
target_link_libraries(fuelsim_runs PUBLIC fuelsim_core)
target_compile_options(fuelsim_runs PRIVATE ${FUELSIM_FORBIDDEN_CALLS})

if(EMSCRIPTEN)
  # ---- the page's back end -------------------------------------------------------------------
  file(GLOB BROWSER_SOURCES CONFIGURE_DEPENDS ${FUELSIM_ROOT}/platform/browser/*.cpp)
  list(REMOVE_ITEM BROWSER_SOURCES ${FUELSIM_ROOT}/platform/browser/default_host.cpp)
  add_library(fuelsim_browser_backend STATIC ${BROWSER_SOURCES})
  target_link_libraries(fuelsim_browser_backend PUBLIC fuelsim_machine)
  # The page's machine: the browser is its default back end (default_host() compiled into the
  # executable, as for the desktop below).
  add_library(fuelsim_browser INTERFACE)
  target_sources(fuelsim_browser INTERFACE ${FUELSIM_ROOT}/platform/browser/default_host.cpp)
  target_link_libraries(fuelsim_browser INTERFACE fuelsim_browser_backend fuelsim_machine)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED) # Boost.Math, header-only
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)

# The program's icons (drawn by tools/artgen) in data/icons.
foreach(size ${FUELSIM_ICON_SIZES})
  if(EXISTS ${FUELSIM_ROOT}/data/icons/fuelsim-${size}.png)
    configure_file(${FUELSIM_ROOT}/data/icons/fuelsim-${size}.png
                   ${FUELSIM_DATA_DIR}/icons/fuelsim-${size}.png COPYONLY)
  endif()
endforeach()

# PNG pictures of the screen (screenshots, scripted shots).
add_library(fuelsim_png STATIC ${FUELSIM_ROOT}/platform/machine/png_writer.cpp)
target_link_libraries(fuelsim_png PUBLIC fuelsim_machine PNG::PNG ZLIB::ZLIB)

# ---- the headless machine --------------------------------------------------------------------
file(GLOB HEADLESS_SOURCES CONFIGURE_DEPENDS ${FUELSIM_ROOT}/platform/headless/*.cpp)
add_library(fuelsim_headless STATIC ${HEADLESS_SOURCES})
target_link_libraries(fuelsim_headless PUBLIC fuelsim_machine fuelsim_png)

# ---- the window ------------------------------------------------------------------------------
file(GLOB WINDOW_SOURCES CONFIGURE_DEPENDS ${FUELSIM_ROOT}/platform/window/*.cpp)
list(REMOVE_ITEM WINDOW_SOURCES ${FUELSIM_ROOT}/platform/window/default_host.cpp)
add_library(fuelsim_window STATIC ${WINDOW_SOURCES})
target_link_libraries(fuelsim_window PUBLIC fuelsim_machine fuelsim_png PkgConfig::SDL2)
# Xlib, to tell a window destroyed from outside from a real X error.
find_package(X11)
if(X11_FOUND)
  target_link_libraries(fuelsim_window PRIVATE X11::X11)
  target_compile_definitions(fuelsim_window PRIVATE FUELSIM_HAVE_X11)
endif()
# The desktop machine as the program, tests and benchmarks use it: the machine with the window
# and the headless machine. The window is the default back end: default_host() is compiled
# into each executable that links this, so that it binds whatever the order of the libraries.
add_library(fuelsim_desktop INTERFACE)
target_sources(fuelsim_desktop INTERFACE ${FUELSIM_ROOT}/platform/window/default_host.cpp)
target_link_libraries(fuelsim_desktop INTERFACE fuelsim_headless fuelsim_window fuelsim_machine)

# ---- the experiments -------------------------------------------------------------------------
file(GLOB EXPERIMENTS_SOURCES CONFIGURE_DEPENDS ${FUELSIM_ROOT}/experiments/*.cpp)
list(REMOVE_ITEM EXPERIMENTS_SOURCES ${RUNS_SOURCES})
add_library(fuelsim_experiments STATIC ${EXPERIMENTS_SOURCES})
target_link_libraries(fuelsim_experiments PUBLIC fuelsim_runs fuelsim_core fuelsim_headless
                      fuelsim_png Boost::headers)
target_compile_options(fuelsim_experiments PRIVATE ${FUELSIM_FORBIDDEN_CALLS})
