# What an integrator installs, as install() components that CPack packs (scripts/release.sh
# combines the builds of every target into one archive):
#   addin, addin-symbols        tavenor.dll / libtavenor.so and tavenor-host, stripped; their debug files
#   emulator, emulator-symbols  tavenor-emulator (Linux)
#   docs                        docs/ with the tools' manuals, CHANGELOG.md and the archive's README.md
# Each build installs into the folder of its target: windows-x86_64, windows-x86, linux-x86_64.
set(TAVENOR_RELEASE_FOLDER "${TAVENOR_TARGET}" CACHE STRING "Folder of this build's files in the release archive")

# Installs a built target stripped into `component` and its debug information into
# `component`-symbols. The split runs at install time, after the build.
function(tavenor_install_stripped target component)
  set(out "${CMAKE_BINARY_DIR}/release-files/${target}")
  set(split "execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DOBJCOPY=${CMAKE_OBJCOPY}\"
    \"-DBINARY=$<TARGET_FILE:${target}>\" \"-DOUT=${out}\" -P \"${CMAKE_SOURCE_DIR}/cmake/split_debug.cmake\"
    COMMAND_ERROR_IS_FATAL ANY)")
  install(CODE "${split}" COMPONENT ${component})
  install(PROGRAMS "${out}/$<TARGET_FILE_NAME:${target}>" DESTINATION ${TAVENOR_RELEASE_FOLDER} COMPONENT ${component})
  install(CODE "${split}" COMPONENT ${component}-symbols)
  install(FILES "${out}/$<TARGET_FILE_NAME:${target}>.debug" DESTINATION ${TAVENOR_RELEASE_FOLDER}
          COMPONENT ${component}-symbols)
endfunction()

if(NOT TAVENOR_SANITIZE)
  tavenor_install_stripped(tavenor addin)
  tavenor_install_stripped(tavenor-host addin)
  if(TARGET tavenor-emulator)
    tavenor_install_stripped(tavenor-emulator emulator)
  endif()
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION docs COMPONENT docs
          PATTERN "README-archive.md" EXCLUDE)
  # The tools' manuals travel in docs/ under the tools' names. Their examples name the programs
  # where a build puts them (dist/linux-x86_64/); in the archive they sit in linux-x86_64/, so the
  # examples are rewritten to run from the unpacked folder as they stand.
  foreach(manual "tools/host/README.md;tavenor-host.md" "tools/emulator/README.md;tavenor-emulator.md")
    list(GET manual 0 source)
    list(GET manual 1 name)
    file(READ "${CMAKE_SOURCE_DIR}/${source}" text)
    string(REPLACE "dist/linux-x86_64/" "linux-x86_64/" text "${text}")
    file(WRITE "${CMAKE_BINARY_DIR}/archive-docs/${name}" "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${source}")
    install(FILES "${CMAKE_BINARY_DIR}/archive-docs/${name}" DESTINATION docs COMPONENT docs)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION . COMPONENT docs)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/README-archive.md DESTINATION . RENAME README.md COMPONENT docs)
endif()

set(CPACK_PACKAGE_NAME tavenor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tavenor-${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/release)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/release_sign.cmake ${CMAKE_SOURCE_DIR}/cmake/release_checksums.cmake)
# This build alone; the release script names every build's components instead.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Tavenor;ALL;/")
include(CPack)
