# One server module = one folder under server/src/<layer>/ with its own small
# library, and one folder under server/tests with its own test program.
#
#   quillow_module(NAME <name> LAYER <layer> [DEPS <module or target>...])
#
# builds the static library quillow_<name> from server/src/<layer>/<name>/*.cpp
# (an interface library when the folder holds headers only) and, when
# server/tests/<name>/ exists, the test program <name>_tests from its
# *_test.cpp files, registered with CTest (its other sources become the
# library quillow_<name>_testing). A dependency that names another module is written without the
# quillow_ prefix; anything else is passed to the linker as it is.
#
# Layers, bottom to top. A module may depend on modules of its own layer or of
# a lower one; quillow_check_layers() refuses anything else once every module
# is declared. Includes stay "<module>/<file>.hpp": each layer folder is on the
# include path.
set(VELQUIN_LAYERS base records platform live state sources indexes views automation api)

set(VELQUIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 at -O2 and above reports std::string and std::variant internals
# (-Wrestrict on string concatenation, -Wnull-dereference in variant::index)
# that are known compiler false positives; they are off in optimised builds only.
list(APPEND VELQUIN_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-null-dereference>)
# A unity build (VELQUIN_UNITY) compiles a module library's sources four at a
# time as one. Most of such a source's compile time is Boost.Asio's and
# Boost.Beast's templates (the change events, the file watcher, the HTTP
# layer), instantiated, instrumented and emitted again in every source that
# uses them; four api sources compile in half the processor time as one than
# alone. The sanitizer preset (the one CI builds clean) and the release preset
# use it; the dev preset compiles each source alone, so a source that forgot an
# include or a name clash between two sources' local helpers shows there
# first. Test programs are left alone: their sources share helper names.
option(VELQUIN_UNITY "Compile each server library a few sources at a time as one" OFF)
set(VELQUIN_UNITY_BATCH 4)
# GCC takes the sources a unity source includes for headers, and reports their
# coroutine frames (whose types have no linkage) as members of no-linkage type
# in a header: true of a header, not of these sources.
list(APPEND VELQUIN_WARNINGS $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
if(VELQUIN_WERROR)
  list(APPEND VELQUIN_WARNINGS -Werror)
endif()


function(_quillow_resolve_deps out)
  set(result "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "::" OR dep MATCHES "^-" OR dep MATCHES "^PkgConfig")
      list(APPEND result ${dep})
    else()
      list(APPEND result quillow_${dep})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(quillow_module)
  cmake_parse_arguments(M "" "NAME;LAYER" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT M_LAYER IN_LIST VELQUIN_LAYERS)
    message(FATAL_ERROR "module ${M_NAME}: LAYER must be one of ${VELQUIN_LAYERS}, not \"${M_LAYER}\"")
  endif()
  set_property(GLOBAL PROPERTY VELQUIN_LAYER_OF_${M_NAME} ${M_LAYER})
  set_property(GLOBAL PROPERTY VELQUIN_DEPS_OF_${M_NAME} ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELQUIN_MODULE_NAMES ${M_NAME})
  set(src_dir ${VELQUIN_SERVER_DIR}/src/${M_LAYER}/${M_NAME})
  set(test_dir ${VELQUIN_SERVER_DIR}/tests/${M_NAME})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src_dir}/*.cpp)
  _quillow_resolve_deps(deps ${M_DEPS})
  set(target quillow_${M_NAME})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${VELQUIN_LAYER_DIRS} ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(${target} PRIVATE ${VELQUIN_WARNINGS})
    target_link_libraries(${target} PUBLIC ${deps})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${VELQUIN_UNITY}
                          UNITY_BUILD_BATCH_SIZE ${VELQUIN_UNITY_BATCH})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${VELQUIN_LAYER_DIRS} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${deps})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELQUIN_MODULES ${target})

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${test_dir}/*.cpp)
  if(tests)
    _quillow_resolve_deps(test_deps ${M_TEST_DEPS})
    # The sources that are not *_test.cpp are the tests' helpers: a library of
    # their own, quillow_<name>_testing, so other programs (the benchmarks)
    # link them instead of compiling them again.
    set(helpers ${tests})
    list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
    list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
    set(test_libs ${target} ${test_deps} quillow_testing GTest::gtest GTest::gmock)
    if(helpers)
      add_library(${target}_testing STATIC ${helpers})
      target_compile_options(${target}_testing PRIVATE ${VELQUIN_WARNINGS})
      target_include_directories(${target}_testing PUBLIC ${VELQUIN_SERVER_DIR}/tests)
      target_link_libraries(${target}_testing PUBLIC ${test_libs})
      list(APPEND test_libs ${target}_testing)
    endif()
    add_executable(${M_NAME}_tests ${tests})
    target_compile_options(${M_NAME}_tests PRIVATE ${VELQUIN_WARNINGS})
    target_include_directories(${M_NAME}_tests PRIVATE ${VELQUIN_SERVER_DIR}/tests)
    target_link_libraries(${M_NAME}_tests PRIVATE ${test_libs} quillow_test_main)
    gtest_discover_tests(${M_NAME}_tests
      WORKING_DIRECTORY ${VELQUIN_SERVER_DIR}/tests/${M_NAME}
      PROPERTIES ENVIRONMENT "VELQUIN_TEST_DATA=${VELQUIN_SERVER_DIR}/tests/${M_NAME}"
      DISCOVERY_TIMEOUT 60
      # Parameter values stay out of the test names: some are long texts.
      NO_PRETTY_VALUES)
  endif()
endfunction()

# Refuses a dependency of a module on a module of a higher layer.
function(quillow_check_layers)
  get_property(names GLOBAL PROPERTY VELQUIN_MODULE_NAMES)
  foreach(name IN LISTS names)
    get_property(layer GLOBAL PROPERTY VELQUIN_LAYER_OF_${name})
    get_property(deps GLOBAL PROPERTY VELQUIN_DEPS_OF_${name})
    list(FIND VELQUIN_LAYERS ${layer} rank)
    foreach(dep IN LISTS deps)
      if(dep IN_LIST names)
        get_property(dep_layer GLOBAL PROPERTY VELQUIN_LAYER_OF_${dep})
        list(FIND VELQUIN_LAYERS ${dep_layer} dep_rank)
        if(dep_rank GREATER rank)
          message(FATAL_ERROR "module ${name} (layer ${layer}) depends on ${dep} "
                              "(layer ${dep_layer}), which is above it")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
