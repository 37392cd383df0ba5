# Run by CPack once it has made the package (CPACK_POST_BUILD_SCRIPTS): /opt
# is left out of the package's file list, which keeps /opt/kelvara and below.
# A package that lists /opt owns it, and its removal tries to remove /opt too.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    execute_process(
      COMMAND "${CPACK_KV_PYTHON}" "${CPACK_KV_SHARED_FOLDERS}" "${package}" ./opt/
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
