# Shared compile settings for our own code: C++20, warnings (as errors unless turned off),
# the sanitizer of this build tree, and Asio's coroutine and io_uring-free configuration.
add_library(zarvo_options INTERFACE)
target_compile_options(zarvo_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(ZARVO_WERROR)
  target_compile_options(zarvo_options INTERFACE -Werror)
endif()
target_compile_definitions(zarvo_options INTERFACE
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_DISABLE_BOOST_COROUTINE
  BOOST_JSON_NO_LIB)
target_include_directories(zarvo_options INTERFACE ${CMAKE_SOURCE_DIR}/src)
if(ZARVO_UNITY_BUILD)
  # g++ warns of a type with internal linkage (a lambda, a coroutine's frame) inside another type
  # unless the outer type is defined in the main file; in a batch every source is an included file.
  target_compile_options(zarvo_options INTERFACE -Wno-subobject-linkage)
endif()
target_link_libraries(zarvo_options INTERFACE Threads::Threads Boost::headers Boost::json)
# Line tables, not full debug information, in the default build: a stack or a profile still names
# every file and line, and the compiler spends a third less time on each source (the debug
# information of Asio's and Boost.JSON's templates is most of what it writes). A debugger that
# needs the locals has the Debug build.
target_compile_options(zarvo_options INTERFACE $<$<CONFIG:RelWithDebInfo>:-g1>)
if(ZARVO_SANITIZER STREQUAL "address")
  # -O1 and line tables only: the tree is built for its reports, whose stacks still name every file
  # and line, and compiles in far less time than at -O2 with full debug information.
  target_compile_options(zarvo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                                                 -O1 -g1)
  target_link_options(zarvo_options INTERFACE -fsanitize=address,undefined)
elseif(ZARVO_SANITIZER STREQUAL "thread")
  # GCC warns that TSan does not model atomic_thread_fence, which Asio's headers use; a race it
  # misses there would still fail loudly elsewhere, while the warning would stop every build.
  target_compile_options(zarvo_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(zarvo_options INTERFACE -fsanitize=thread)
endif()

# One precompiled header for Boost.Asio and Boost.JSON, built once and reused by every module,
# because those headers dominate compile time.
add_library(zarvo_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(zarvo_pch PUBLIC zarvo_options)
# Named through the include path, not by its absolute path: CMake writes the name into the wrapper
# header every compile includes, and ccache hashes that wrapper, so an absolute path would make the
# cache of one checkout useless to every other (a fresh clone, a second worktree).
target_precompile_headers(zarvo_pch PRIVATE <pch.hpp>)

# zarvo_reaches_asio(file out): ON when the file includes Asio, Beast or Boost.JSON, itself or through
# our own headers (found beside the including file, under src/ or under tests/). Answers are kept for
# the rest of the configure run; a header met again inside its own include cycle adds nothing.
function(zarvo_reaches_asio file out)
  get_property(known GLOBAL PROPERTY "ZARVO_REACHES_ASIO:${file}" SET)
  if(known)
    get_property(answer GLOBAL PROPERTY "ZARVO_REACHES_ASIO:${file}")
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "ZARVO_REACHES_ASIO:${file}" OFF)
  set(answer OFF)
  get_filename_component(here ${file} DIRECTORY)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "<boost/(asio|beast|json)[/.>]")
      set(answer ON)
      break()
    endif()
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    foreach(base ${here} ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
      cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${base} NORMALIZE OUTPUT_VARIABLE header)
      if(EXISTS ${header})
        zarvo_reaches_asio(${header} nested)
        if(nested)
          set(answer ON)
        endif()
        break()
      endif()
    endforeach()
    if(answer)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "ZARVO_REACHES_ASIO:${file}" ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# zarvo_attach_pch(target sources...): the Asio/JSON precompiled header for a target some of whose
# sources reach those libraries; a target none of whose sources do compiles without it, since loading
# it would cost more than their own headers do.
function(zarvo_attach_pch target)
  foreach(source IN LISTS ARGN)
    zarvo_reaches_asio(${source} reaches)
    if(reaches)
      target_precompile_headers(${target} REUSE_FROM zarvo_pch)
      return()
    endif()
  endforeach()
endfunction()

# zarvo_module(name [DEPS targets...]): a static library zarvo_<name> from every .cpp below
# the calling directory (CONFIGURE_DEPENDS, so new files need no build-file edit).
function(zarvo_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(zarvo_${name} STATIC ${sources})
  # A module's commands reach into the application shell, which the module's own tests do not link;
  # compiled on their own, they stay an object of their own that such a test binary never pulls in.
  foreach(source IN LISTS sources)
    if(source MATCHES "/commands\\.cpp$")
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_link_libraries(zarvo_${name} PUBLIC zarvo_options ${ARG_DEPS})
  zarvo_attach_pch(zarvo_${name} ${sources})
  set_property(GLOBAL APPEND PROPERTY ZARVO_APP_MODULES zarvo_${name})
endfunction()

# The ThreadSanitizer tree builds only the suites marked TSAN, and the AddressSanitizer tree only
# those marked ASAN, each through one target.
add_custom_target(tsan_suites)
add_custom_target(asan_suites)

# zarvo_test(name [TSAN] [ASAN] [SERIAL] [DEPS targets...]): a GoogleTest executable from every .cpp
# below the calling directory, registered with CTest test by test. TSAN marks suites that the test
# command also runs in a ThreadSanitizer build (label "tsan"), ASAN those it also runs in an
# AddressSanitizer and UndefinedBehaviorSanitizer build (label "asan" there): the suites that start,
# use and quit kernels, servers and shells, where a use after the application's end would hide.
# SERIAL runs each test alone, for suites whose real deadlines (probes of interpreters, say) a fully
# loaded machine would make them miss.

function(zarvo_test name)
  cmake_parse_arguments(ARG "TSAN;ASAN;SERIAL" "" "DEPS" ${ARGN})
  set(skipped_in_this_tree OFF)
  if((ZARVO_SANITIZER STREQUAL "thread" AND NOT ARG_TSAN) OR (ZARVO_SANITIZER STREQUAL "address" AND NOT ARG_ASAN))
    set(skipped_in_this_tree ON)
  endif()
  # One label each: the discovered tests' properties cannot carry a list.
  set(labels unit)
  if(ZARVO_SANITIZER STREQUAL "address")
    set(labels asan)
  elseif(ARG_TSAN)
    set(labels tsan)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(skipped_in_this_tree)
    # Defined so the test directory's own settings still apply, but never built or run here.
    add_executable(${name} EXCLUDE_FROM_ALL ${sources})
  else()
    add_executable(${name} ${sources})
  endif()
  if(ARG_TSAN)
    add_dependencies(tsan_suites ${name})
  endif()
  if(ARG_ASAN)
    add_dependencies(asan_suites ${name})
  endif()
  list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/support/test_directories.cpp)
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_directories.cpp)
  target_compile_definitions(${name} PRIVATE ZARVO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             ZARVO_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE zarvo_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  zarvo_attach_pch(${name} ${sources})
  if(skipped_in_this_tree)
    return()
  endif()
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${labels}" RUN_SERIAL ${serial})
endfunction()
