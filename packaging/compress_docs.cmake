# Run by CPack after staging the install tree: a Debian package carries its
# manual page and changelog compressed with gzip -9n.
file(GLOB_RECURSE documents "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/zuvok.1"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/changelog")
foreach(document IN LISTS documents)
  execute_process(COMMAND gzip -9nf "${document}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${document}")
  endif()
endforeach()
