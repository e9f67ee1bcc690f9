# cmake -DBUILD_DIR=... -DPREFIX=... -DWITH_QT=ON|OFF -DAPP_ID=... -DVERSION=...
#       [-DDESKTOP_FILE_VALIDATE=...] [-DAPPSTREAMCLI=...] [-DREADELF=...] -P check_install.cmake
# Installs the build into PREFIX and fails unless every file a user needs is there and the
# installed programs run from it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(expected
  bin/quillmere-cli
  bin/bs2sim
  share/man/man1/quillmere-cli.1.gz
  share/man/man1/bs2sim.1.gz
  share/bash-completion/completions/quillmere-cli
  share/bash-completion/completions/bs2sim
  share/doc/quillmere-cli/copyright
  share/doc/quillmere-cli/changelog.Debian.gz
  share/lintian/overrides/quillmere-cli
  share/quillmere-cli/schemas/report.schema.json
  share/quillmere-cli/schemas/watch.schema.json
  share/quillmere-cli/schemas/devices.schema.json
  share/quillmere-cli/schemas/users.schema.json
  share/quillmere-cli/schemas/doors.schema.json
  lib/systemd/system/quillmere-report@.service
  lib/systemd/system/quillmere-report@.timer
  lib/systemd/user/quillmere-board.service
  share/doc/quillmere-sim/copyright
  share/doc/quillmere-sim/changelog.Debian.gz
  share/lintian/overrides/quillmere-sim)
if(WITH_QT)
  list(APPEND expected
    bin/quillmere
    share/man/man1/quillmere.1.gz
    share/doc/quillmere/copyright
    share/doc/quillmere/changelog.Debian.gz
    share/lintian/overrides/quillmere
    share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/icons/hicolor/scalable/apps/${APP_ID}.svg)
  foreach(size 16 22 24 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
  endforeach()
endif()
set(missing "")
foreach(file IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "missing from the installed tree:\n  ${text}")
endif()

# The board's service runs the installed program.
file(READ ${PREFIX}/lib/systemd/user/quillmere-board.service unit)
if(NOT unit MATCHES "\nExecStart=[^\n]*/bin/quillmere-cli serve\n")
  message(FATAL_ERROR "the board's service does not run quillmere-cli serve:\n${unit}")
endif()

# Nothing else: a file installed by mistake shows here too.
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(REMOVE_ITEM installed ${expected})
if(installed)
  list(JOIN installed "\n  " text)
  message(FATAL_ERROR "installed but not expected:\n  ${text}")
endif()

# The installed programs run from the tree and carry the version.
set(programs quillmere-cli)
if(WITH_QT)
  list(APPEND programs quillmere)
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ${PREFIX}/bin/${program} --version
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "Quillmere - Biostar2 V.${VERSION}\n")
    message(FATAL_ERROR "installed ${program} --version: exit ${status}, output \"${out}\" ${err}")
  endif()
endforeach()

# The desktop entry and the metainfo pass their validators (each when it is on the machine).
function(validate tool)
  if(WITH_QT AND tool)
    execute_process(COMMAND ${tool} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${tool} ${ARGN}:\n${out}")
    endif()
  endif()
endfunction()
validate("${DESKTOP_FILE_VALIDATE}" ${PREFIX}/share/applications/${APP_ID}.desktop)
validate("${APPSTREAMCLI}" validate --no-net --no-color
         ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml)

# The libraries each program loads, as the packages' dependencies follow them: the CLI no Qt
# (so no display stack), the desktop no cairo (the CLI's PDF painter).
function(refuseLibrary program pattern)
  if(NOT READELF OR NOT EXISTS ${PREFIX}/bin/${program})
    return()
  endif()
  execute_process(COMMAND ${READELF} -d ${PREFIX}/bin/${program}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf -d ${program}: ${err}")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${out}")
  foreach(library IN LISTS needed)
    if(library MATCHES "${pattern}")
      message(FATAL_ERROR "installed ${program} loads ${library}")
    endif()
  endforeach()
endfunction()
refuseLibrary(quillmere-cli "libQt")
refuseLibrary(quillmere "libcairo")
