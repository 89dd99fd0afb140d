# One static library per top folder: every .cpp under src/ belongs to it, and
# every .cpp under tests/ (outside tests/data/) goes into one GoogleTest
# program registered with CTest.
#
# Build speed: the project's CI compiles everything twice (plain and sanitized)
# on as few as two cores without a compiler cache, so the rules below keep the
# cost per source file low without any folder having to ask for it:
#   - unity batches (CMAKE_UNITY_BUILD, set in the top CMakeLists.txt) compile
#     several sources as one translation unit, so the standard library, fmt
#     and GoogleTest headers are parsed once per batch rather than per file.
#     Names in anonymous namespaces, file-local statics and file-level
#     using-directives therefore share a scope with the other files of their
#     library (or test program) and must not clash;
#   - test programs share one precompiled header of GoogleTest and common
#     standard headers, built once per build folder;
#   - test code is compiled with little optimisation: it runs the libraries'
#     optimised code, and its own bodies are mostly assertion plumbing.

# Puts each source of `target` in a unity batch chosen by a hash of its path,
# `per_batch` / 2 to `per_batch` sources to a batch on average. A file keeps
# its batch when others are added or removed (the batch count only doubles as
# the target grows), so a name clash shows up in the change that makes it,
# not later in someone else's. -DRE_ROV_UNITY_ONE_BATCH=ON compiles each
# target as one batch: a build that checks every pair of its sources for
# clashes at once.
function(re_rov_unity_batches target sources per_batch)
  list(LENGTH sources count)
  set(batches 1)
  math(EXPR room "${batches} * ${per_batch}")
  while(room LESS count AND NOT RE_ROV_UNITY_ONE_BATCH)
    math(EXPR batches "${batches} * 2")
    math(EXPR room "${batches} * ${per_batch}")
  endwhile()
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${source})
    string(MD5 hash "${path}")
    string(SUBSTRING "${hash}" 0 6 head)
    math(EXPR batch "0x${head} % ${batches}")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP "batch${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# The precompiled header every test program reuses. Its compile flags must
# match the test programs' own, hence the same optimisation setting.
if(RE_ROV_TESTS)
  file(WRITE ${CMAKE_BINARY_DIR}/re_rov_test_pch.cpp "")
  add_library(re_rov_test_pch OBJECT ${CMAKE_BINARY_DIR}/re_rov_test_pch.cpp)
  target_link_libraries(re_rov_test_pch PRIVATE GTest::gtest)
  target_compile_options(re_rov_test_pch PRIVATE ${RE_ROV_TEST_OPTIMIZE})
  target_precompile_headers(re_rov_test_pch PRIVATE
    <gtest/gtest.h>
    <algorithm> <array> <cstdint> <cstring> <expected> <functional> <map> <memory> <optional>
    <span> <string> <string_view> <unordered_map> <utility> <vector>)
endif()

# STAGES names the folders of src/ in their order, ground first: each becomes
# a static library `<name>_<stage>` that links only the stage before it (and
# through it every earlier one), and `<name>` stands for the last. A source
# that calls into a later stage then fails to link.
function(re_rov_library name)
  cmake_parse_arguments(ARG "" "TEST_SHARDS" "DEPS;TEST_DEPS;STAGES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  # A program's entry point lives in src/main.cpp and is not part of the library.
  list(FILTER sources EXCLUDE REGEX "/src/main\\.cpp$")
  if(ARG_STAGES)
    set(below ${ARG_DEPS})
    foreach(stage IN LISTS ARG_STAGES)
      file(GLOB stage_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${stage}/*.cpp)
      add_library(${name}_${stage} STATIC ${stage_sources})
      # A stage is a small part of its library: twice the usual batch keeps
      # the library at about as many batches as it would have unstaged,
      # and every batch parses the standard and fmt headers once more.
      re_rov_unity_batches(${name}_${stage} "${stage_sources}" 24)
      target_include_directories(${name}_${stage} PUBLIC ${PROJECT_SOURCE_DIR})
      target_link_libraries(${name}_${stage} PUBLIC ${below})
      list(REMOVE_ITEM sources ${stage_sources})
      set(below ${name}_${stage})
    endforeach()
    if(sources)
      message(FATAL_ERROR "${name}: sources outside its stage folders: ${sources}")
    endif()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${below})
  elseif(sources)
    add_library(${name} STATIC ${sources})
    re_rov_unity_batches(${name} "${sources}" 12)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER tests EXCLUDE REGEX "/tests/data/")
  if(tests AND RE_ROV_TESTS)
    add_executable(${name}_tests ${tests})
    re_rov_unity_batches(${name}_tests "${tests}" 12)
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS}
                          GTest::gtest_main GTest::gmock Threads::Threads)
    target_compile_definitions(${name}_tests PRIVATE
                               RE_ROV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                               RE_ROV_INSTRUMENTED_TESTS=$<OR:$<BOOL:${RE_ROV_FUZZ}>,$<BOOL:${RE_ROV_SANITIZE}>>)
    target_compile_options(${name}_tests PRIVATE ${RE_ROV_TEST_OPTIMIZE} -Winvalid-pch)
    target_precompile_headers(${name}_tests REUSE_FROM re_rov_test_pch)
    # A long test program runs as shards of its tests, so that ctest can
    # spread it over the processors like the shorter ones.
    if(ARG_TEST_SHARDS)
      math(EXPR last_shard "${ARG_TEST_SHARDS} - 1")
      foreach(shard RANGE ${last_shard})
        add_test(NAME ${name}_${shard} COMMAND ${name}_tests)
        set_tests_properties(${name}_${shard} PROPERTIES ENVIRONMENT
                             "GTEST_TOTAL_SHARDS=${ARG_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
      endforeach()
    else()
      add_test(NAME ${name} COMMAND ${name}_tests)
    endif()
  endif()
endfunction()
