# What `cmake --install` puts in place, with GNUInstallDirs, and the three Debian packages CPack
# builds from it (cpack -G DEB in the build folder), one per install component:
#
#   quillmere      bin/quillmere (with Qt), share/applications/io.github.quillmere.Quillmere.desktop,
#                  share/icons/hicolor/<N>x<N>/apps/, scalable/apps/ (every PNG rendered from the
#                  SVG), share/metainfo/io.github.quillmere.Quillmere.metainfo.xml,
#                  share/man/man1/quillmere.1.gz
#   quillmere-cli  bin/quillmere-cli, share/man/man1/quillmere-cli.1.gz,
#                  share/bash-completion/completions/quillmere-cli,
#                  share/quillmere-cli/schemas/*.schema.json (its JSON outputs),
#                  lib/systemd/system/quillmere-report@.service and .timer (disabled),
#                  lib/systemd/user/quillmere-board.service (the warden's board; disabled);
#                  no Qt, no display server, no Mesa (cairo, its PDF painter, brings only
#                  the small X client libraries libx11-6, libxcb1, libxrender1, libxext6)
#   quillmere-sim  bin/bs2sim, share/man/man1/bs2sim.1.gz, share/bash-completion/completions/bs2sim
#   each           share/doc/<package>/copyright, changelog.Debian.gz,
#                  share/lintian/overrides/<package>
#
# The data files are also laid out under the build folder's share/, beside its bin/, so a program
# finds them relative to itself in the build folder as it does once installed.

set(QUILLMERE_APP_ID io.github.quillmere.Quillmere)
set(QUILLMERE_PACKAGE_MAINTAINER "The Quillmere developers <quillmere@users.noreply.github.com>"
    CACHE STRING "Maintainer named in the Debian package")
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(share ${PROJECT_BINARY_DIR}/share)

install(TARGETS quillmere-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillmere-cli)
install(TARGETS bs2sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillmere-sim)

# The package each page and completion goes with.
set(quillmere_component_of_quillmere quillmere)
set(quillmere_component_of_quillmere-cli quillmere-cli)
set(quillmere_component_of_bs2sim quillmere-sim)

# Manual pages, compressed as Debian ships them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages quillmere-cli bs2sim)
if(QUILLMERE_WITH_QT)
  list(APPEND man_pages quillmere)
endif()
set(man_outputs "")
foreach(page IN LISTS man_pages)
  set(page_file ${share}/man/man1/${page}.1)
  configure_file(${packaging}/man/${page}.1.in ${page_file} @ONLY)
  add_custom_command(OUTPUT ${page_file}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -f -k ${page_file}
    DEPENDS ${page_file}
    COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND man_outputs ${page_file}.gz)
  install(FILES ${page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${quillmere_component_of_${page}})
endforeach()

# Debian's changelog and copyright.
execute_process(COMMAND date -u -R -d "${QUILLMERE_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE QUILLMERE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(QUILLMERE_DEB_VERSION ${PROJECT_VERSION}-1)
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
configure_file(${packaging}/debian/changelog.in ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -f -k ${changelog}
  DEPENDS ${changelog}
  COMMENT "Compressing the Debian changelog")
set(packages quillmere-cli quillmere-sim)
if(QUILLMERE_WITH_QT)
  list(APPEND packages quillmere)
endif()
foreach(package IN LISTS packages)
  install(FILES ${packaging}/debian/copyright ${changelog}.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
  install(FILES ${packaging}/debian/lintian-overrides RENAME ${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${package})
endforeach()

foreach(program quillmere-cli bs2sim)
  install(FILES ${packaging}/completion/${program}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          COMPONENT ${quillmere_component_of_${program}})
endforeach()

# The JSON Schemas of the CLI's outputs.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/schemas/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quillmere-cli/schemas
        COMPONENT quillmere-cli FILES_MATCHING PATTERN "*.schema.json")

# The scheduled report: a service and timer for systemd, installed and left disabled.
install(FILES ${packaging}/systemd/quillmere-report@.service ${packaging}/systemd/quillmere-report@.timer
        DESTINATION lib/systemd/system COMPONENT quillmere-cli)

# The warden's board as a systemd user service, installed but not enabled.
configure_file(${packaging}/systemd/quillmere-board.service.in
               ${share}/systemd/quillmere-board.service @ONLY)
install(FILES ${share}/systemd/quillmere-board.service DESTINATION lib/systemd/user
        COMPONENT quillmere-cli)

set(data_outputs ${man_outputs} ${changelog}.gz)

if(QUILLMERE_WITH_QT)
  install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillmere)

  install(FILES ${packaging}/${QUILLMERE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT quillmere)

  configure_file(${packaging}/${QUILLMERE_APP_ID}.metainfo.xml.in
                 ${share}/metainfo/${QUILLMERE_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${share}/metainfo/${QUILLMERE_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT quillmere)

  # The icon: one SVG, and the PNG sizes rendered from it.
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(icon_svg ${packaging}/icons/${QUILLMERE_APP_ID}.svg)
  set(hicolor ${share}/icons/hicolor)
  configure_file(${icon_svg} ${hicolor}/scalable/apps/${QUILLMERE_APP_ID}.svg COPYONLY)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${hicolor}/${size}x${size}/apps/${QUILLMERE_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${hicolor}/${size}x${size}/apps
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
      DEPENDS ${icon_svg}
      COMMENT "Rendering the ${size}x${size} icon")
    list(APPEND data_outputs ${png})
  endforeach()
  install(DIRECTORY ${hicolor} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons COMPONENT quillmere)
endif()

add_custom_target(quillmere_data ALL DEPENDS ${data_outputs})

# The Debian packages, one per component.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${packages})
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGE_CONTACT "${QUILLMERE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(about
    "Quillmere tells an operator who is present in each zone of a site guarded by\n"
    "a Suprema BioStar 2 access-control server, now or at a chosen past moment.\n"
    "It reads the punches the devices recorded, maps every T&A key of every\n"
    "device to a clock type and a zone, and lists the people present in a grid\n"
    "or a printed A4 report.\n"
    "\n")
string(JOIN "" about ${about})
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_NAME quillmere)
set(CPACK_COMPONENT_QUILLMERE_DESCRIPTION
    "who is present in each zone of a BioStar 2 site (desktop)\n${about}"
    "This package holds the desktop application quillmere.")
set(CPACK_DEBIAN_QUILLMERE-CLI_PACKAGE_NAME quillmere-cli)
set(CPACK_COMPONENT_QUILLMERE-CLI_DESCRIPTION
    "who is present in each zone of a BioStar 2 site (command line)\n${about}"
    "This package holds quillmere-cli, the command-line twin of the desktop\n"
    "application for scripts, schedulers and servers: presence reports as a\n"
    "table, CSV, JSON or PDF, mailed on a schedule. It needs no display and\n"
    "no Qt; its PDF painter brings only the small X client libraries.")
set(CPACK_DEBIAN_QUILLMERE-SIM_PACKAGE_NAME quillmere-sim)
set(CPACK_COMPONENT_QUILLMERE-SIM_DESCRIPTION
    "BioStar 2 server simulator for Quillmere's tests and demos\n${about}"
    "This package holds bs2sim, a BioStar 2 server simulator on loopback with a\n"
    "generated site, live events and fault injection, for tests and demos.")
foreach(var CPACK_COMPONENT_QUILLMERE_DESCRIPTION CPACK_COMPONENT_QUILLMERE-CLI_DESCRIPTION
            CPACK_COMPONENT_QUILLMERE-SIM_DESCRIPTION)
  string(JOIN "" ${var} ${${var}})
endforeach()
# The printed report is set in Arial, or Liberation Sans with the same metrics: the desktop paints
# it with Qt and recommends the font beside Qt's own Catalan and Spanish texts; the CLI paints it
# with cairo and needs the font to print any text.
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_RECOMMENDS "fonts-liberation, qt6-translations-l10n")
set(CPACK_DEBIAN_QUILLMERE-CLI_PACKAGE_DEPENDS "fonts-liberation")
# The demo starts the simulator beside the CLI.
set(CPACK_DEBIAN_QUILLMERE-CLI_PACKAGE_SUGGESTS "quillmere-sim")
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_QUILLMERE-CLI_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_QUILLMERE-SIM_PACKAGE_SECTION devel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
