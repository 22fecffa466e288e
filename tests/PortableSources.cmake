# cmake -DSOURCES="file;..." -DSYSTEM_DIR=dir -P PortableSources.cmake
# Fails naming every source that includes a POSIX header outside a *Posix.cpp, where the
# product keeps what needs POSIX, so that the Qt-only build stays free of it; and every source
# outside the system folder that handles signals itself (<csignal> is standard C++, but what a
# signal does to the process is the system's concern, and kept in one place).
set(posix_header "^#include <(unistd|fcntl|poll|pwd|grp|dirent|termios|pty|pthread|signal|sys/[a-z]+|linux/[a-z_]+)\\.h>")
set(signal_header "^#include <csignal>")
set(found "")
foreach(source ${SOURCES})
  if(NOT source MATCHES "\\.(cpp|h)$")
    continue()
  endif()
  if(NOT source MATCHES "Posix\\.cpp$")
    file(STRINGS ${source} includes REGEX "${posix_header}")
    foreach(line ${includes})
      string(APPEND found "\n  ${source}: ${line}")
    endforeach()
  endif()
  string(FIND "${source}" "${SYSTEM_DIR}/" in_system)
  if(NOT in_system EQUAL 0)
    file(STRINGS ${source} includes REGEX "${signal_header}")
    foreach(line ${includes})
      string(APPEND found "\n  ${source}: ${line} (signals are handled in ${SYSTEM_DIR})")
    endforeach()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "POSIX headers outside a *Posix.cpp:${found}")
endif()
