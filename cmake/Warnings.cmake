# Every target of the project gets the same strict warning set. The code that ships (targets
# under src/ and apps/) keeps its types honest besides: no shadowed names, no silent narrowing or
# change of sign, no C casts. Tests, benchmarks and fuzz targets keep the common set: their
# assertions compare sizes and counts with plain literals, and casts there would hide what a test
# checks without making it safer.
function(kelvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
  foreach(shipped ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/apps)
    cmake_path(IS_PREFIX shipped ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE is_shipped)
    if(is_shipped)
      target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
    endif()
  endforeach()
  if(KELVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The headers of the module in the current folder (its subfolders too, unless they are modules
# of their own), linked under include_root with their paths below src/, so that
# "platform/sim/sim_computer.h" is found there and nothing of another module is.
# Headers are found by a glob, unlike sources (which every CMakeLists.txt lists): nothing is
# compiled from this list, it only mirrors the folder so that includes resolve, and a hand-kept
# copy of it would repeat every header name in a second place to forget one.
function(kelvane_module_headers include_root)
  file(RELATIVE_PATH module ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  file(REMOVE_RECURSE ${include_root})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header ${headers})
    get_filename_component(folder ${header} DIRECTORY)
    if(folder AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      continue()  # a module of its own
    endif()
    string(REGEX REPLACE "/.*" "" top ${header})
    if(NOT top STREQUAL header AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${top}/CMakeLists.txt)
      continue()
    endif()
    get_filename_component(link_folder ${include_root}/${module}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${link_folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${include_root}/${module}/${header} SYMBOLIC)
  endforeach()
endfunction()

# A library of the project: one folder under src/, one target, warnings on. It compiles against
# and exports only its own headers; another module's headers come with linking that module,
# so a dependency that is not declared does not compile. A module without sources yet is an
# interface library, so its dependants still link.
function(kelvane_library target)
  set(include_root ${CMAKE_BINARY_DIR}/module-include/${target})
  kelvane_module_headers(${include_root})
  if(ARGN)
    add_library(${target} ${ARGN})
    target_include_directories(${target} PUBLIC ${include_root})
    kelvane_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
  endif()
endfunction()

# Links a module's dependencies, whether the module has sources yet or not.
function(kelvane_link target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()

# A program of the project: its sources with warnings on, its own folder on the include path
# (for its headers), linked with the libraries after LINK, installed in the folder after
# DESTINATION (the programs' folder, bin/, unless given).
#   kelvane_program(kelvane-app SOURCES main.cpp … LINK kelvane_app_views … [DESTINATION dir])
function(kelvane_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION" "SOURCES;LINK")
  add_executable(${target} ${arg_SOURCES})
  kelvane_warnings(${target})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT arg_DESTINATION)
    set(arg_DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${arg_DESTINATION})
endfunction()

# Test cases that run code on several threads, by the words their names carry (a gtest filter):
# they get the CTest label "concurrency", and scripts/test.sh runs that label again under
# ThreadSanitizer (`ctest -L concurrency`). Name a new such test accordingly.
set(KELVANE_CONCURRENCY_TESTS
    "*Concurren*:*Race*:*Thread*:*Dispatch*:*VirtualClock*:*EventLog*:*BusConnection*:*ValueOnBus*:*IconPulse*:*DesktopOnBus*")

# A GoogleTest executable registered with CTest, its concurrency cases labelled.
function(kelvane_test target)
  add_executable(${target} ${ARGN})
  kelvane_warnings(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE KELVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(environment ENVIRONMENT "KELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${KELVANE_CONCURRENCY_TESTS}"
                       PROPERTIES ${environment} LABELS concurrency)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${KELVANE_CONCURRENCY_TESTS}"
                       PROPERTIES ${environment})
endfunction()
