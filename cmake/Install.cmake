# What `cmake --install` puts in place, with GNUInstallDirs, and the Debian package CPack builds
# from it (cpack -G DEB in the build folder):
#
#   bin/               quillmere (with Qt), quillmere-cli, bs2sim
#   share/applications/io.github.quillmere.Quillmere.desktop
#   share/icons/hicolor/<N>x<N>/apps/, scalable/apps/   the icon, every PNG rendered from the SVG
#   share/metainfo/io.github.quillmere.Quillmere.metainfo.xml
#   share/man/man1/    quillmere.1.gz, quillmere-cli.1.gz, bs2sim.1.gz
#   share/bash-completion/completions/quillmere-cli, bs2sim
#   share/doc/quillmere/   copyright, changelog.Debian.gz
#
# The data files are also laid out under the build folder's share/, beside its bin/, so a program
# finds them relative to itself in the build folder as it does once installed.

set(QUILLMERE_APP_ID io.github.quillmere.Quillmere)
set(QUILLMERE_PACKAGE_MAINTAINER "The Quillmere developers <quillmere@users.noreply.github.com>"
    CACHE STRING "Maintainer named in the Debian package")
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(share ${PROJECT_BINARY_DIR}/share)

install(TARGETS quillmere-cli bs2sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
  install(FILES ${page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
install(FILES ${packaging}/debian/copyright ${changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillmere)

install(FILES ${packaging}/completion/quillmere-cli ${packaging}/completion/bs2sim
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# The warden's board as a systemd user service, installed but not enabled.
configure_file(${packaging}/systemd/quillmere-board.service.in
               ${share}/systemd/quillmere-board.service @ONLY)
install(FILES ${share}/systemd/quillmere-board.service DESTINATION lib/systemd/user)

set(data_outputs ${man_outputs} ${changelog}.gz)

if(QUILLMERE_WITH_QT)
  install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(FILES ${packaging}/${QUILLMERE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

  configure_file(${packaging}/${QUILLMERE_APP_ID}.metainfo.xml.in
                 ${share}/metainfo/${QUILLMERE_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${share}/metainfo/${QUILLMERE_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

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
  install(DIRECTORY ${hicolor} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
endif()

add_custom_target(quillmere_data ALL DEPENDS ${data_outputs})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGE_CONTACT "${QUILLMERE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "who is present in each zone of a BioStar 2 site")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillmere tells an operator who is present in each zone of a site guarded by\n"
    "a Suprema BioStar 2 access-control server, now or at a chosen past moment.\n"
    "It reads the punches the devices recorded, maps every T&A key of every\n"
    "device to a clock type and a zone, and lists the people present in a grid\n"
    "or a printed A4 report.\n"
    "\n"
    "The package holds the desktop application quillmere, its command-line twin\n"
    "quillmere-cli for scripts and schedulers, and bs2sim, a BioStar 2 server\n"
    "simulator for tests and demos.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The printed report is set in Arial, or Liberation Sans with the same metrics; Qt's own buttons
# and dialogs speak Catalan and Spanish with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
