# cmake -DSOURCES="file;..." -P PortableSources.cmake
# Fails naming every source that includes a POSIX header outside a *Posix.cpp, where the
# product keeps what needs POSIX, so that the Qt-only build stays free of it.
set(posix_header "^#include <(unistd|fcntl|poll|pwd|grp|dirent|termios|pty|pthread|sys/[a-z]+|linux/[a-z_]+)\\.h>")
set(found "")
foreach(source ${SOURCES})
  if(source MATCHES "Posix\\.cpp$" OR NOT source MATCHES "\\.(cpp|h)$")
    continue()
  endif()
  file(STRINGS ${source} includes REGEX "${posix_header}")
  foreach(line ${includes})
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "POSIX headers outside a *Posix.cpp:${found}")
endif()
