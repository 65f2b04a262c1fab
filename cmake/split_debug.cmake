# Run at install time: splits a built binary into the stripped file that ships and the debug
# information that goes to the symbols archive. The stripped file names its debug file
# (.gnu_debuglink), so a debugger given both reads a crash address from a shop's machine.
#   cmake -DOBJCOPY=... -DBINARY=built -DOUT=folder -P split_debug.cmake
get_filename_component(name "${BINARY}" NAME)
file(MAKE_DIRECTORY "${OUT}")
set(debug "${OUT}/${name}.debug")
# objcopy dates a PE file it writes with SOURCE_DATE_EPOCH, or without it with a time of its own:
# 0, as the linker left it (--no-insert-timestamp), so that the files do not depend on when, or
# at which commit, they were split.
set(objcopy "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0 "${OBJCOPY}")
execute_process(COMMAND ${objcopy} --only-keep-debug "${BINARY}" "${debug}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${objcopy} --strip-all "--add-gnu-debuglink=${debug}" "${BINARY}" "${OUT}/${name}"
                COMMAND_ERROR_IS_FATAL ANY)
