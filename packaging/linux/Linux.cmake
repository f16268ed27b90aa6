# Linux: `cmake --install` lays out a /usr-style tree, CPack makes the Debian
# package of it. Included from packaging/CMakeLists.txt.
include (GNUInstallDirs)

# The desktop entry's and AppStream's ID: the homepage's host name reversed
# (fennick.example.org: org.example.fennick), as the desktop entry and AppStream rules ask.
string (REGEX REPLACE "^[a-z]+://([^/:]+).*$" "\\1" homepageHost "${PROJECT_HOMEPAGE_URL}")
string (REPLACE "." ";" hostParts "${homepageHost}")
list (REVERSE hostParts)
list (JOIN hostParts "." FENNICK_APP_ID)

set (linuxDir ${CMAKE_CURRENT_SOURCE_DIR}/linux)
set (generated ${CMAKE_CURRENT_BINARY_DIR}/linux)

# The Debian changelog's date, in its own format.
execute_process (COMMAND date -u -R -d "${FENNICK_RELEASE_DATE} 12:00"
                 OUTPUT_VARIABLE FENNICK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                 COMMAND_ERROR_IS_FATAL ANY)

configure_file (${linuxDir}/fennick.desktop.in ${generated}/${FENNICK_APP_ID}.desktop @ONLY)
configure_file (${linuxDir}/fennick.metainfo.xml.in ${generated}/${FENNICK_APP_ID}.metainfo.xml @ONLY)
configure_file (${linuxDir}/copyright.in ${generated}/copyright @ONLY)
configure_file (${linuxDir}/changelog.in ${generated}/changelog @ONLY)

# The package's copy of a page of the source tree's documentation: without the
# parts marked as the source tree's (building, the simulators, the test tools),
# which name programs the package does not install. Made again when the page changes.
function (fennick_package_copy_of page destination)
    set (begin "<!-- source tree only: not in the package's copy -->")
    set (end "<!-- end of source tree only -->")
    string (LENGTH "${end}" endLength)
    file (READ ${PROJECT_SOURCE_DIR}/${page} text)

    while (TRUE)
        string (FIND "${text}" "${begin}" from)
        if (from EQUAL -1)
            break()
        endif()
        string (FIND "${text}" "${end}" to)
        if (to LESS from)
            message (FATAL_ERROR "${page}: a part marked as the source tree's has no end")
        endif()
        # The marked part, its end's line and the blank line after it.
        math (EXPR after "${to} + ${endLength} + 2")
        string (SUBSTRING "${text}" 0 ${from} head)
        string (SUBSTRING "${text}" ${after} -1 tail)
        set (text "${head}${tail}")
    endwhile()

    # Written only when it changed, so that nothing is made again for nothing.
    set (before "")
    if (EXISTS ${destination})
        file (READ ${destination} before)
    endif()
    if (NOT before STREQUAL text)
        file (WRITE ${destination} "${text}")
    endif()
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${page})
endfunction()

fennick_package_copy_of (README.md ${generated}/README.md)
fennick_package_copy_of (docs/command-line.md ${generated}/docs/command-line.md)

# Debian wants the changelog and the manual pages compressed, reproducibly (no name, no time stamp).
add_custom_command (OUTPUT ${generated}/changelog.gz
    COMMAND gzip -9 -n -c ${generated}/changelog > ${generated}/changelog.gz
    DEPENDS ${generated}/changelog
    VERBATIM)
set (manPages)
foreach (page fennick.1 fennick-cli.1)
    configure_file (${linuxDir}/man/${page}.in ${generated}/${page} @ONLY)
    add_custom_command (OUTPUT ${generated}/${page}.gz
        COMMAND gzip -9 -n -c ${generated}/${page} > ${generated}/${page}.gz
        DEPENDS ${generated}/${page}
        VERBATIM)
    list (APPEND manPages ${generated}/${page}.gz)
endforeach()

add_custom_target (fennick_linux_docs ALL DEPENDS ${generated}/changelog.gz ${manPages})

#==============================================================================
install (TARGETS Fennick fennick-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install (FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install (FILES ${generated}/${FENNICK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install (FILES ${generated}/${FENNICK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install (FILES ${iconSource} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

foreach (size IN LISTS iconSizes)
    install (FILES ${iconDir}/hicolor/${size}x${size}/apps/fennick.png
             DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set (docDir ${CMAKE_INSTALL_DATADIR}/doc/fennick)
install (FILES ${generated}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
               ${generated}/copyright ${generated}/changelog.gz
         DESTINATION ${docDir})
# The README's picture and the command line's reference, where its links point.
install (FILES ${PROJECT_SOURCE_DIR}/docs/fennick-simulator.png ${generated}/docs/command-line.md
         DESTINATION ${docDir}/docs)

#==============================================================================
# The Debian package. Its dependencies are what dpkg-shlibdeps reads off the
# installed programs; see Source/CMakeLists.txt for the one library JUCE opens
# at run time that is linked so that it shows there too.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME fennick)
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGE_VENDOR ${FENNICK_PUBLISHER})
set (CPACK_PACKAGE_CONTACT ${FENNICK_CONTACT})
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds, updates and restarts MIDI interfaces")
file (READ ${linuxDir}/description.txt CPACK_PACKAGE_DESCRIPTION)
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without one of these JUCE shows its own file chooser, which loads the
# highlighted file when a typed name is confirmed with the mouse.
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog")
set (CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/dist)
set (CPACK_PACKAGE_CHECKSUM SHA256)

include (CPack)
