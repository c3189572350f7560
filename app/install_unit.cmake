# Run by `cmake --install`: writes the systemd user unit for the prefix of
# this installation, so that it names the program where it was installed.
# Set before: QB_UNIT_TEMPLATE, QB_UNIT_WORK_DIR, and QB_BINDIR and
# QB_DATADIR as configured (relative to the prefix, or absolute).
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${QB_${dir}}")
    set(CMAKE_INSTALL_FULL_${dir} "${QB_${dir}}")
  else()
    set(CMAKE_INSTALL_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${QB_${dir}}")
  endif()
endforeach()
configure_file("${QB_UNIT_TEMPLATE}" "${QB_UNIT_WORK_DIR}/quellbox-watch.service" @ONLY)
# file(INSTALL) puts DESTDIR in front, as every other installed file has it.
file(INSTALL "${QB_UNIT_WORK_DIR}/quellbox-watch.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
