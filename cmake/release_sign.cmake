# CPack runs this after staging the archive's files and before release_checksums.cmake and the
# zip: the Windows binaries are signed (or SIGNATURE.txt says they are not) by
# scripts/sign-windows.sh, which takes the certificate from the environment.
execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/sign-windows.sh" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
                COMMAND_ERROR_IS_FATAL ANY)
