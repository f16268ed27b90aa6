# Applied to every target, JUCE's library included, so that instrumented and
# uninstrumented code never mix.
if (FENNICK_SANITIZE STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (FENNICK_SANITIZE STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (FENNICK_SANITIZE STREQUAL "fuzzer")
    # libFuzzer's coverage everywhere (clang only); the fuzz targets add its main.
    add_compile_options (-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (NOT FENNICK_SANITIZE STREQUAL "")
    message (FATAL_ERROR "FENNICK_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()

# Warnings for the project's own code.
set (FENNICK_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
