# The shipped programs' hardening, applied to every target (JUCE's library
# included) of a build that is not a sanitizer's: a stack protector, the
# fortified C library calls (which need optimisation, so not in Debug), and
# on Linux a read-only relocation table bound at start. Executables are PIE by
# the compilers' own default (Debian's gcc, and MinGW-w64's since 11), which
# the checks of the packages confirm.
if (NOT FENNICK_SANITIZE STREQUAL "")
    return()
endif()

set (fennickFortify $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)

if (MINGW)
    # MinGW's fortified calls and stack protector live in libssp; the image
    # asks Windows for ASLR (a relocatable, 64-bit-randomised image) and DEP.
    add_compile_options (-fstack-protector-strong ${fennickFortify})
    add_link_options (-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
    link_libraries (ssp)
elseif (UNIX AND NOT APPLE)
    # Debian's own flags for packages, every hardening feature on; its debug
    # and optimisation choices and prefix maps are left to the build type.
    find_program (FENNICK_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    foreach (kind CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
        execute_process (COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                                 ${FENNICK_DPKG_BUILDFLAGS} --get ${kind}
                         OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments (flags UNIX_COMMAND "${flags}")
        list (FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
        set (fennickHardening_${kind} ${flags})
    endforeach()

    list (TRANSFORM fennickHardening_CPPFLAGS REPLACE "^-D_FORTIFY_SOURCE=.*$" "${fennickFortify}")
    list (TRANSFORM fennickHardening_CFLAGS REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:C>:\\1>")
    list (TRANSFORM fennickHardening_CXXFLAGS REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    add_compile_options (${fennickHardening_CFLAGS} ${fennickHardening_CXXFLAGS} ${fennickHardening_CPPFLAGS})
    add_link_options (${fennickHardening_LDFLAGS})
endif()
