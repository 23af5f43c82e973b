# The Debian package, built by scripts/package: the program, its launcher, the menu entry, the
# icon at the sizes a menu asks for, the software centre's metainfo, the manual page and the
# files Debian keeps for every package. It installs nothing into a user's folder, so removing it
# leaves every database where it is.

include(GNUInstallDirs)

set(KORVO_APP_ID "org.example.korvo" CACHE STRING
    "The AppStream id: a reversed domain the publisher holds; a software centre keeps it for good")
set(KORVO_PACKAGE_MAINTAINER "Korvo developers <maintainers@korvo.example.org>" CACHE STRING
    "Who answers for the Debian package")

# The changelog's newest entry names the release: the package's revision and the metainfo's
# release date come from it, and a new version of the program cannot be packaged without an entry.
set(changelog ${CMAKE_SOURCE_DIR}/resources/debian/changelog)
file(STRINGS ${changelog} changelogHead LIMIT_COUNT 1)
file(STRINGS ${changelog} changelogSigned REGEX "^ -- ")
list(GET changelogSigned 0 changelogSigned)
if(NOT changelogHead MATCHES "^korvo \\(([0-9.]+)-([0-9]+)\\)")
  message(FATAL_ERROR "${changelog} does not begin with an entry \"korvo (VERSION-REVISION)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${changelog}: the newest entry is ${CMAKE_MATCH_1}, not ${PROJECT_VERSION}")
endif()
set(KORVO_PACKAGE_REVISION ${CMAKE_MATCH_2})
if(NOT changelogSigned MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${changelog}: the newest entry's date is not of the form \"Sun, 03 Jan 2027\"")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
if(month LESS 10)
  set(month 0${month})
endif()
set(KORVO_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${CMAKE_MATCH_1})

# What the package holds beside the program is made here.
set(packageDir ${CMAKE_BINARY_DIR}/package)

configure_file(${CMAKE_SOURCE_DIR}/resources/korvo.metainfo.xml.in
               ${packageDir}/${KORVO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${packageDir}/${KORVO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian keeps manual pages and changelogs compressed, without a time stamp in the header, so that
# the same source gives the same package.
function(korvo_gzip source target)
  add_custom_command(OUTPUT ${target}
                     COMMAND gzip -9nc ${source} > ${target}
                     DEPENDS ${source} VERBATIM)
endfunction()

configure_file(${CMAKE_SOURCE_DIR}/resources/korvo.1 ${packageDir}/korvo.1 @ONLY)
korvo_gzip(${packageDir}/korvo.1 ${packageDir}/korvo.1.gz)
korvo_gzip(${CMAKE_SOURCE_DIR}/resources/debian/changelog ${packageDir}/changelog.Debian.gz)
# One page tells of both commands.
file(CREATE_LINK korvo.1.gz ${packageDir}/korvo-desktop.1.gz SYMBOLIC)
set(packageFiles ${packageDir}/korvo.1.gz ${packageDir}/changelog.Debian.gz)

# The menus of most desktops draw the scalable icon; some look only for the fixed sizes, which
# are rendered from it here rather than kept beside it, so that they never differ from it.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(iconSizes 48 128 256)
foreach(size ${iconSizes})
  set(png ${packageDir}/icons/${size}/korvo.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${packageDir}/icons/${size}
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size}
                             ${CMAKE_SOURCE_DIR}/resources/icons/korvo.svg -o ${png}
                     DEPENDS ${CMAKE_SOURCE_DIR}/resources/icons/korvo.svg VERBATIM)
  list(APPEND packageFiles ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(korvo_package_files ALL DEPENDS ${packageFiles})

install(FILES ${packageDir}/korvo.1.gz ${packageDir}/korvo-desktop.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${packageDir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvo)
set(CPACK_PACKAGE_VENDOR "The Korvo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop password keeper with a tree of folders")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvo keeps logins and passwords as entries, rows of short text cells under
columns you can change, in a tree of folders, in one window with a toolbar,
the folder tree and the entry list. It keeps an icon in the notification
area, can ask for a password at start and when the window comes back, and
can encrypt its database with that password.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORVO_PACKAGE_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The pictures are SVG, drawn by Qt's SVG plugins, which the program loads rather than links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6 (>= 6.4)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
