# Run at install time: splits a built binary into the stripped file that ships and the debug
# information that goes to the symbols archive. The stripped file names its debug file
# (.gnu_debuglink), so a debugger given both reads a crash address from a shop's machine.
#   cmake -DOBJCOPY=... -DBINARY=built -DOUT=folder -P split_debug.cmake
get_filename_component(name "${BINARY}" NAME)
file(MAKE_DIRECTORY "${OUT}")
set(debug "${OUT}/${name}.debug")
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${BINARY}" "${debug}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${OBJCOPY}" --strip-all "--add-gnu-debuglink=${debug}" "${BINARY}" "${OUT}/${name}"
                COMMAND_ERROR_IS_FATAL ANY)
