# Helpers shared by the folders' CMakeLists.

# GoogleTest is built from Debian's sources with the current compiler, so the same test sources
# build natively, with the sanitizers and with mingw.
macro(tavenor_add_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()

# Sources of a folder: every .cpp except tests, with one file per OS chosen by its suffix
# (_posix.cpp on Linux, _windows.cpp on Windows).
function(tavenor_folder_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  if(WIN32)
    list(FILTER all EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER all EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(tavenor_folder_tests out dir)
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  if(WIN32)
    list(FILTER all EXCLUDE REGEX "_posix_test\\.cpp$")
  else()
    list(FILTER all EXCLUDE REGEX "_windows_test\\.cpp$")
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# A test executable, run natively on Linux and under wine for Windows (through
# CMAKE_CROSSCOMPILING_EMULATOR: the 64-bit wine for x64, the 32-bit wine of the i386 root for x86).
# With TAVENOR_RUN_TESTS off it is only built.
function(tavenor_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  if(TAVENOR_RUN_TESTS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# The runner of Windows programs, and what every test of such a build gets in its environment.
# The x86 programs run inside the i386 root, which sees only the work tree: their temporary files
# go to a folder of the build tree instead of /tmp.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(TAVENOR_WINE_RUN "${CMAKE_SOURCE_DIR}/scripts/wine-x86-run.sh")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/tmp")
    set(TAVENOR_WINE_ENV "TAVENOR_WINE_BUILD=${CMAKE_BINARY_DIR}" "TMPDIR=${CMAKE_BINARY_DIR}/tmp")
  else()
    set(TAVENOR_WINE_RUN "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh")
    set(TAVENOR_WINE_ENV "TAVENOR_WINE_BUILD=${CMAKE_BINARY_DIR}")
  endif()
endif()
if(WIN32 AND TAVENOR_RUN_TESTS)
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${TAVENOR_WINE_ENV} "${TAVENOR_WINE_RUN}")
endif()

# The Windows version resource of a DLL or program (file and product version, product name,
# description, original file name), so that Explorer and support see which build is installed.
function(tavenor_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(TAVENOR_RC_FILETYPE VFT_DLL)
    set(TAVENOR_RC_FILENAME "${target}.dll")
  else()
    set(TAVENOR_RC_FILETYPE VFT_APP)
    set(TAVENOR_RC_FILENAME "${target}.exe")
  endif()
  set(TAVENOR_RC_DESCRIPTION "${description}")
  set(TAVENOR_RC_INTERNAL "${target}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
