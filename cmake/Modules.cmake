# One static library per module. Sources are picked up from the module's folders
# (everything but tests/ and the folders EXCLUDE names, which build as targets of their own), so
# adding a file needs no CMake edit.
function(cvl_module name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "/tests/|/Main/")
  foreach(folder ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(compiled)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE ${sources})
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  cvl_checked_target(${name} library)
endfunction()

# GCC 12's optimiser reports overlapping, out-of-bounds and uninitialised accesses in the
# libstdc++ string, vector, set, optional and function code it inlines into the tables of cases
# of tests, benchmarks and fuzz replays, where there are none. Those built optimised leave these
# four out; the product's code keeps every warning.
function(cvl_quiet_inlined_library_warnings target)
  set(gcc12_optimised "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<NOT:$<CONFIG:Debug>>>")
  target_compile_options(${target} PRIVATE
    "$<${gcc12_optimised}:-Wno-restrict;-Wno-array-bounds;-Wno-stringop-overread;-Wno-maybe-uninitialized>")
endfunction()

# Test, benchmark and fuzz executables find the resource bundle the build puts in its bin folder:
# a source of their own names it in CVL_UI_BUNDLE_FOLDER before main, unless the environment
# names another. The application never looks where it was built.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/BuildTreeBundle.cpp" CONTENT [[
#include <cstdlib>

namespace {

const bool named = setenv("CVL_UI_BUNDLE_FOLDER", "@CMAKE_BINARY_DIR@/bin", 0) == 0;

}  // namespace
]] @ONLY)
function(cvl_uses_build_tree_bundle target)
  target_sources(${target} PRIVATE "${CMAKE_BINARY_DIR}/generated/BuildTreeBundle.cpp")
endfunction()

# Tests live in <Module>/tests/<label>/, one executable per module and label;
# each GoogleTest case becomes its own CTest test named Suite.Case. Widget tests (ui), the
# assembled application's journeys (journey) draw offscreen; screen tests show real windows on a
# private X server with a window manager, which their main starts. Install tests build, pack and
# install the release tree, and have the time that takes.
function(cvl_module_tests module)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  foreach(label unit integration ui journey screen install)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/tests/${label}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/${label}/*.h")
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(NOT compiled)
      continue()
    endif()
    string(SUBSTRING ${label} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${label} 1 -1 rest)
    set(exe "${module}${first}${rest}Tests")
    add_executable(${exe} ${sources})
    cvl_quiet_inlined_library_warnings(${exe})
    cvl_uses_build_tree_bundle(${exe})
    if(label MATCHES "^(ui|journey|screen)$")
      set(main CVLTestMainQt)
    else()
      set(main GTest::gtest_main)
    endif()
    target_link_libraries(${exe} PRIVATE ${module} CVLTestSupport ${ARG_DEPS} GTest::gmock ${main})
    cvl_checked_target(${exe} test)
    if(ARG_QT)
      set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    endif()
    # One variable per property: the discovered tests get each list element as an argument of its own.
    set(env "CVL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(label MATCHES "^(ui|journey)$")
      list(APPEND env ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
    elseif(label STREQUAL "screen")
      list(APPEND env ENVIRONMENT_MODIFICATION "CVL_TEST_SCREEN=set:1")
    endif()
    set(timeout 300)
    if(label STREQUAL "install")
      set(timeout 1200)
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} ENVIRONMENT ${env} TIMEOUT ${timeout})
  endforeach()
endfunction()
