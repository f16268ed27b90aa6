# Windows: `cmake --install` lays out one flat folder (the programs, the icon,
# README and licence as text files, the command line's reference); the NSIS installer and the portable zip
# are both made of that folder. Included from packaging/CMakeLists.txt.

install (TARGETS Fennick fennick-cli RUNTIME DESTINATION .)
install (FILES ${iconIco} DESTINATION .)
install (FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
install (FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
# The command line's reference, where the README's link points (as the Debian package has it).
install (FILES ${PROJECT_SOURCE_DIR}/docs/command-line.md DESTINATION docs)

find_program (FENNICK_MAKENSIS makensis REQUIRED)

set (stage ${CMAKE_CURRENT_BINARY_DIR}/stage)
set (FENNICK_DIST_DIR ${PROJECT_BINARY_DIR}/dist)
# The tests of the Windows build read these two.
set (FENNICK_INSTALLER ${FENNICK_DIST_DIR}/Fennick-${PROJECT_VERSION}-win64-setup.exe CACHE INTERNAL "The installer")
set (FENNICK_PORTABLE_ZIP ${FENNICK_DIST_DIR}/Fennick-${PROJECT_VERSION}-win64-portable.zip CACHE INTERNAL "The portable zip")

configure_file (${CMAKE_CURRENT_SOURCE_DIR}/windows/installer.nsi.in ${CMAKE_CURRENT_BINARY_DIR}/installer.nsi @ONLY)

# The stage is installed afresh, stripped, each time one of the programs changes.
add_custom_command (OUTPUT ${FENNICK_INSTALLER} ${FENNICK_PORTABLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${stage} --strip > ${stage}-install.log
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FENNICK_DIST_DIR}
    COMMAND ${FENNICK_MAKENSIS} -V2 -NOCD ${CMAKE_CURRENT_BINARY_DIR}/installer.nsi
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
            ${CMAKE_COMMAND} -E tar cf ${FENNICK_PORTABLE_ZIP} --format=zip
            Fennick.exe fennick-cli.exe README.txt LICENSE.txt docs/command-line.md
    DEPENDS Fennick fennick-cli ${iconIco} ${CMAKE_CURRENT_BINARY_DIR}/installer.nsi
            ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/command-line.md
    COMMENT "Making the installer and the portable zip"
    VERBATIM)

add_custom_target (fennick_installer ALL DEPENDS ${FENNICK_INSTALLER} ${FENNICK_PORTABLE_ZIP})
