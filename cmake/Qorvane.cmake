# Helpers shared by every folder's CMakeLists.txt.
#
#   qv_library(NAME <target> [QT] [LIBS <deps...>] [EXCLUDE <globs...>])
#     One library per folder: every .cpp (and .ui) in the folder. Every include names its
#     header's path from the repository root, which is the one include directory of every target
#     (scripts/check-layers.py checks that the header belongs to the target or to one it links). QT turns on moc/uic/rcc and uses the Qt headers precompiled
#     once for qv_platform_gui.
#   qv_test(NAME <exe> LIBS <deps...> [GUI] [XVFB] [HEADLESS])
#     One GoogleTest executable per folder under tests/, built from every .cpp there.
#     GUI links the headless QApplication main; XVFB runs it under xvfb-run (a real X server).
#     Test files reuse one of two precompiled headers (GoogleTest, Qt Core, and Qt Widgets for
#     GUI/XVFB); helpers shared by test files keep their bodies in .cpp files.
#     A test that reaches neither Qt GUI nor Qt Widgets through its libraries is labelled
#     "headless" and built by the target headless_tests: the sanitizer run in CI is
#     `cmake --build <dir> --target headless_tests` and `ctest -L headless`. HEADLESS labels a
#     test the same way when its libraries link Qt GUI but its tests need no display (they run
#     offscreen, with the QApplication main when GUI is given too). With QV_HEADLESS_TESTS off a
#     headless test is left out of the build and of ctest (see CMakeLists.txt).
#     PROCESS_PER_TEST keeps one process for each test where QV_TEST_SHARDS would run many in
#     one: for tests of what runs once in a process (the program's start-up).
#   qv_bench(NAME <exe> SOURCES <files...> LIBS <deps...>)

include(GoogleTest)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)

# AUTOMOC compiles one more file in every target it is on, mocs_compilation.cpp, which holds the
# moc output of the target's headers or, where none declares a Qt object, nothing. Compiled by
# itself it loaded the precompiled header and parsed the target's headers again: 0.5 s of
# processor time for each of some seventy empty ones in each build, and as much again on top of
# the moc output for each of the others. In a batched build it joins <target>'s last batch
# instead, through a source that includes it.
function(qv_moc_output_in_batch target)
  if(NOT QV_UNITY_BUILD)
    return()
  endif()
  get_target_property(bin ${target} BINARY_DIR)
  set(mocs ${bin}/${target}_autogen/mocs_compilation.cpp)
  set(host ${bin}/${target}_mocs_in_batch.cpp)
  file(CONFIGURE OUTPUT ${host} CONTENT "// The target's moc output, compiled in its batch.\n#include \"${mocs}\"\n")
  set_source_files_properties(${mocs} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${host})
endfunction()

# Puts the compiles of <target>, a library (LIB) or a test executable (TEST), in the pool that
# limits how many batches compile at a time (QV_COMPILE_JOBS, or QV_LIB_COMPILE_JOBS and
# QV_TEST_COMPILE_JOBS; CMakeLists.txt).
function(qv_batch_pool target kind)
  if(NOT "${QV_COMPILE_JOBS}" STREQUAL "")
    set_target_properties(${target} PROPERTIES JOB_POOL_COMPILE qv_compile)
  elseif(NOT "${QV_${kind}_COMPILE_JOBS}" STREQUAL "")
    string(TOLOWER ${kind} pool)
    set_target_properties(${target} PROPERTIES JOB_POOL_COMPILE qv_${pool}_compile)
  endif()
endfunction()

function(qv_library)
  cmake_parse_arguments(A "QT" "NAME" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                   ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(pat IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pat}")
  endforeach()
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  qv_batch_pool(${A_NAME} LIB)
  if(A_QT)
    set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    # One precompiled Qt header for every Qt library: each copy weighs about 300 MB, and CI
    # machines may be short of disk.
    if(A_NAME STREQUAL "qv_platform_gui")
      target_precompile_headers(${A_NAME} PRIVATE <QtWidgets/QtWidgets>)
    else()
      target_precompile_headers(${A_NAME} REUSE_FROM qv_platform_gui)
    endif()
    qv_moc_output_in_batch(${A_NAME})
  elseif(TARGET qv_lib_pch)
    qv_links_target(core Qt6::Core ${A_LIBS})
    if(core)
      target_compile_definitions(${A_NAME} PRIVATE QT_NO_KEYWORDS)
      target_precompile_headers(${A_NAME} REUSE_FROM qv_lib_pch)
    endif()
  endif()
endfunction()

# The standard and Qt Core headers the libraries without windows include most, precompiled once
# for all of them in a batched build: parsed anew in each of their batches, they took a tenth of
# its compile time. A library that links no Qt reuses none (the header's Qt Core parts would
# not be found), nor does a file compiled with an instruction set of its own (the header is
# valid only for the flags it was made with). Left out of the file-by-file build, where a file
# must carry its own includes. Without Qt's keywords: these libraries have no signals, and
# oneTBB, included after the header, names a member emit.
if(QV_UNITY_BUILD)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/qvLibPchHost.cpp
       CONTENT "// Nothing of its own: the target exists to make the libraries' precompiled header.\n")
  add_library(qv_lib_pch STATIC ${CMAKE_BINARY_DIR}/qvLibPchHost.cpp)
  target_link_libraries(qv_lib_pch PRIVATE Qt6::Core)
  target_compile_definitions(qv_lib_pch PRIVATE QT_NO_KEYWORDS)
  target_precompile_headers(qv_lib_pch PRIVATE
    <algorithm> <atomic> <cmath> <cstdint> <cstdlib> <cstring> <functional> <limits> <memory>
    <mutex> <new> <string> <utility> <vector>
    <QtCore/QByteArray> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QString>
    <QtCore/QStringList> <QtCore/QUrl> <QtCore/QVariant>)
endif()

# What every test file includes, precompiled once for all tests (see tests/support): the test
# framework, the standard headers and the Qt Core types the tests use most. gmock stays out: no
# test uses it, and it would add a quarter to each header. testPaths.h gives every test
# QV_SOURCE_DIR, QV_SAMPLES_DIR and QV_BINARY_DIR.
set(QV_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <algorithm> <cmath> <cstdint> <cstring> <functional> <map> <memory> <string> <vector>
  <QtCore/QByteArray> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QString>
  <QtCore/QStringList> <QtCore/QTemporaryDir> <QtCore/QUrl> <QtCore/QVariant>
  ${CMAKE_SOURCE_DIR}/tests/support/testPaths.h)

# ctest starts the costliest tests first, and on a fresh machine it knows no times of its own.
# Left to the tests' counts, the longest shards started midway and the tests that share the one X
# server, one at a time, came last: on two cores the end of the sanitizer run had a single test
# running for half a minute. So the longest tests (tests/longTests.txt, with their seconds) start
# first, the longest first; then those that hold the X server, which then run one after another
# beside the rest; then the others, those of the larger test executables first.
file(STRINGS ${CMAKE_SOURCE_DIR}/tests/longTests.txt qv_long_tests REGEX "^[^#]")
foreach(entry IN LISTS qv_long_tests)
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 test)
  list(GET entry 1 seconds)
  set(QV_LONG_TEST_SECONDS_${test} ${seconds})
endforeach()
set(QV_COST_XVFB 100000)
set(QV_COST_LONG 200000)
# ctest -j counts slots, and each test takes its PROCESSORS of them. A test executable's shard keeps
# a core busy while it runs and takes two; a journey spends two thirds of its time waiting (on the
# about box, which closes after 2.5 s, the display server, Python) and takes one (see
# tests/app/main). The test command gives ctest two slots for each test shard it wants at a time:
# in a journey-only stretch on two cores, four at a time left a third of the processor idle (32
# journeys in 36 s, against 29 s at six or eight at a time and no less at twelve).
set(QV_TEST_SLOTS 2)

# Sets the COST of ctest test <test>: <default> unless it is one of the longest or holds the X
# server (above); and its PROCESSORS, the slots of a test that keeps a core busy (above).
function(qv_test_cost test default)
  get_test_property(${test} RESOURCE_LOCK lock)
  if(DEFINED QV_LONG_TEST_SECONDS_${test})
    math(EXPR cost "${QV_COST_LONG} + ${QV_LONG_TEST_SECONDS_${test}}")
  elseif(lock STREQUAL "xvfb")
    set(cost ${QV_COST_XVFB})
  else()
    set(cost ${default})
  endif()
  set_tests_properties(${test} PROPERTIES COST ${cost} PROCESSORS ${QV_TEST_SLOTS})
endfunction()

# Compile options of every test file and of the precompiled headers the test files reuse (the two
# must agree, or the compiler refuses the header).
function(qv_test_options target)
  # Test code runs each check once and gains nothing from optimisation: at -O0 a test folder
  # compiles in 60 % of the time it took at -O1 (ui_tests 47 against 78 processor seconds, app_tests
  # 34 against 56), about 95 s of a cold two-core test command. What -O1 added was GCC's flow-based
  # warnings (maybe-uninitialized) in test code, which the test files of the sanitizer build, at
  # -O0, never had either. The code under test keeps the build's own optimisation.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O0>)
  # Under the sanitizers the code under test carries both; test files keep AddressSanitizer and
  # leave out UBSan's checks, which triple their compile time and check only the tests' own
  # arithmetic.
  # Nor do they carry line tables: those cost test files 40 % of their compile time, and a
  # sanitizer's report still names the test function and gives the lines of the code under test.
  # And their memory accesses are checked through the sanitizer's calls (__asan_load8 and the
  # like) instead of the same check written out inline at each access: the checks are the same,
  # and a test batch compiles in an eighth less time (acquisition_tests 21.2 against 24.1
  # processor seconds), for code that runs each check once. The tests whose loops run long are
  # compiled with the inline form (qv_sanitizer_hot_sources), as is the code under test.
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined -g0
      --param=asan-instrumentation-with-call-threshold=0)
  endif()
  qv_test_string_warnings(${target})
endfunction()

# GCC 12's std::string, once inlined, takes the assignment of a one-character literal for an
# overlapping copy, and literal + string for a copy of 2^63 bytes or past the end of the small
# buffer (GCC bugs 105329 and 105651). Tests build such strings all the time; the code under
# test is written so as not to trip them, and the sanitizer run checks the tests' real bounds.
# Also for a benchmark that builds its input with a test helper, and keeps its own optimisation.
function(qv_test_string_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow -Wno-array-bounds)
  endif()
endfunction()

# Sets <out> to TRUE when any of the targets after <wanted> is or links <wanted>, directly or
# through the libraries it links.
function(qv_links_target out wanted)
  set(todo ${ARGN})
  set(seen "")
  while(todo)
    list(POP_FRONT todo lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET "${lib}")
      continue()
    endif()
    get_target_property(real "${lib}" ALIASED_TARGET)
    if(real)
      set(lib "${real}")
    endif()
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${lib}")
    if(lib STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(deps "${lib}" INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND todo ${deps})
    endif()
    get_target_property(imported "${lib}" IMPORTED)
    get_target_property(type "${lib}" TYPE)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps "${lib}" LINK_LIBRARIES)
      if(deps)
        list(APPEND todo ${deps})
      endif()
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Under the sanitizers, files whose loops the tests run over millions of samples (the kernels and
# the tests that hold them against their former loops, bit for bit) are compiled at -O1, fully
# instrumented still: at -O0 those few tests took a third of the sanitizer run's processor time.
# With FASTEST, at -O2: the correlation estimators' tests ran 11 s longer at -O1, which saved
# their files 8 s of compiling; the others' files compile in 40 s less at -O1 than at -O2 and
# their tests take 6 s longer. Each is compiled by itself, outside its batch and the precompiled
# header (made at -O0).
function(qv_sanitizer_hot_sources)
  cmake_parse_arguments(A "FASTEST" "" "" ${ARGN})
  if(QV_SANITIZE)
    if(A_FASTEST)
      set(level -O2)
    else()
      set(level -O1)
    endif()
    # A test's own hot loop keeps the inline checks its test target otherwise leaves out
    # (qv_test_options); a source's options come after its target's, so this one holds. GCC's
    # default threshold.
    set_property(SOURCE ${A_UNPARSED_ARGUMENTS} APPEND PROPERTY COMPILE_OPTIONS ${level}
      --param=asan-instrumentation-with-call-threshold=7000)
    set_property(SOURCE ${A_UNPARSED_ARGUMENTS} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    set_property(SOURCE ${A_UNPARSED_ARGUMENTS} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

function(qv_test)
  cmake_parse_arguments(A "GUI;XVFB;HEADLESS;PROCESS_PER_TEST" "NAME" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${A_NAME} ${srcs})
  # Position-independent like the precompiled header's own target, or the compiler refuses it.
  # In a batched build test files are batched too: loading the precompiled header and emitting
  # GoogleTest's inline code once per batch instead of once per file halves their compile time.
  # So no two files of a test folder may define the same name at file scope, anonymous
  # namespaces included (scripts/unity-clashes.py lists any).
  set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
  qv_moc_output_in_batch(${A_NAME})
  # Test folders define no name twice at file scope, so their batches can be of any size: larger
  # ones parse the code under test's headers fewer times (a quarter less compiler time for five
  # batches made one), smaller ones keep many cores busy.
  if(QV_UNITY_BUILD AND NOT "${QV_TEST_BATCH_SIZE}" STREQUAL "")
    set_target_properties(${A_NAME} PROPERTIES UNITY_BUILD_BATCH_SIZE ${QV_TEST_BATCH_SIZE})
  endif()
  qv_batch_pool(${A_NAME} TEST)
  qv_test_options(${A_NAME})
  # Two precompiled headers for all tests, each ready before the first test file compiles:
  # with Qt Widgets for the tests of windows, without for the rest.
  if(A_GUI OR A_XVFB)
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} qv_test_gui_main GTest::gmock)
    target_precompile_headers(${A_NAME} REUSE_FROM qv_test_gui_main)
  else()
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock qv_test_pch)
    target_precompile_headers(${A_NAME} REUSE_FROM qv_test_pch)
  endif()
  target_sources(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/testEnvironment.cpp)
  if(A_XVFB)
    if(QV_SANITIZE)
      target_sources(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/keepModulesLoaded.cpp)
    endif()
    find_program(QV_XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${A_NAME} COMMAND ${QV_XVFB_RUN} -a -s "-screen 0 1600x1200x24" $<TARGET_FILE:${A_NAME}>)
    set_tests_properties(${A_NAME} PROPERTIES RESOURCE_LOCK xvfb ENVIRONMENT "QT_QPA_PLATFORM=xcb;TZ=UTC")
    qv_test_cost(${A_NAME} 0)
  else()
    set(labels "")
    qv_links_target(gui Qt6::Gui ${A_LIBS})
    if(A_HEADLESS OR (NOT A_GUI AND NOT gui))
      if(NOT QV_HEADLESS_TESTS)
        # Left to the sanitizer build, which builds and runs these anyway.
        set_target_properties(${A_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
        return()
      endif()
      set(labels LABELS headless)
      add_dependencies(headless_tests ${A_NAME})
    endif()
    if(QV_TEST_SHARDS AND NOT A_PROCESS_PER_TEST)
      qv_test_shards(${A_NAME} "${srcs}" ${labels})
    else()
      # Listing the tests of a large executable under the sanitizers on a busy machine takes
      # longer than CMake's default 5 s, and a listing that times out stops the whole ctest run.
      # Beside the shards, whose slots the test command counts (QV_TEST_SLOTS), each takes as many.
      set(slots "")
      if(QV_TEST_SHARDS)
        set(slots PROCESSORS ${QV_TEST_SLOTS})
      endif()
      gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        TEST_PREFIX "${A_NAME}." PROPERTIES ${labels} ${slots} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
endfunction()

# One ctest test per GoogleTest shard of <exe>: about one shard for every 40 tests its sources
# define (at most 8), each the executable run with GoogleTest's shard variables. A process of a
# large test executable takes up to 0.4 s of processor time to start under the sanitizers,
# before its first test runs: run once per test, that was a third of the sanitizer run.
function(qv_test_shards exe srcs)
  set(count 0)
  foreach(src IN LISTS srcs)
    file(STRINGS ${src} defs REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH defs n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  math(EXPR shards "(${count} + 39) / 40")
  if(shards LESS 1)
    set(shards 1)
  elseif(shards GREATER 8)
    set(shards 8)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${exe}.shard${i} COMMAND $<TARGET_FILE:${exe}>)
    set_tests_properties(${exe}.shard${i} PROPERTIES ${ARGN} TIMEOUT 1800
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    # Unless it is one of the longest, the larger shards first: a shard runs many tests, so it
    # gets the time of many.
    qv_test_cost(${exe}.shard${i} ${count})
  endforeach()
endfunction()

function(qv_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  # Each benchmark file sets up its own inputs under the same short names (kSide, frame…): they
  # stay separate units.
  set_target_properties(${A_NAME} PROPERTIES UNITY_BUILD OFF POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark qv_bench_pch)
  # Unbatched, each file parsed the benchmark library, the standard headers and Qt Core anew: two
  # thirds of its compile time.
  target_precompile_headers(${A_NAME} REUSE_FROM qv_bench_pch)
endfunction()

#   qv_bench_link_opencv(<bench target>)
#     Links OpenCV's core and imgproc into a benchmark that compares with it and defines
#     QV_HAVE_OPENCV; nothing when the benchmark or the library is missing. Debian's
#     libopencv-imgproc-dev brings headers and libraries without a CMake package file.
function(qv_bench_link_opencv target)
  find_path(QV_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
  find_library(QV_OPENCV_CORE opencv_core)
  find_library(QV_OPENCV_IMGPROC opencv_imgproc)
  if(TARGET ${target} AND QV_OPENCV_INCLUDE AND QV_OPENCV_CORE AND QV_OPENCV_IMGPROC)
    target_link_libraries(${target} PRIVATE ${QV_OPENCV_CORE} ${QV_OPENCV_IMGPROC})
    target_include_directories(${target} SYSTEM PRIVATE ${QV_OPENCV_INCLUDE})
    target_compile_definitions(${target} PRIVATE QV_HAVE_OPENCV)
  endif()
endfunction()
