# Settings shared by every target that the project builds itself (the settings
# they follow are in Settings.cmake).

include(CheckPIESupported)
check_pie_supported()

# glibc takes one fortification level. When the user's flags or the
# toolchain (for optimised code) already set it, that level stands: adding
# ours would redefine it, which compilers warn about.
set(_bot_fortify FALSE)
if(BOT_HARDENING)
    string(CONCAT _flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE} "
        "${CMAKE_CXX_FLAGS_RELWITHDEBINFO} ${CMAKE_CXX_FLAGS_MINSIZEREL}")
    if(NOT _flags MATCHES "_FORTIFY_SOURCE")
        include(CheckCXXSourceCompiles)
        set(CMAKE_REQUIRED_FLAGS -O2)
        set(CMAKE_REQUIRED_QUIET ON)
        check_cxx_source_compiles("#ifdef _FORTIFY_SOURCE\n#error set\n#endif\nint main() {}"
            BOT_TOOLCHAIN_LEAVES_FORTIFY_UNSET)
        unset(CMAKE_REQUIRED_FLAGS)
        unset(CMAKE_REQUIRED_QUIET)
        set(_bot_fortify ${BOT_TOOLCHAIN_LEAVES_FORTIFY_UNSET})
    endif()
endif()

function(bot_target_defaults target)
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES
        CXX_EXTENSIONS OFF
        POSITION_INDEPENDENT_CODE ON)

    # __FILE__, as OpenSSL's error macros record it, names a source by its
    # path in the tree, so that the program's bytes do not depend on where
    # the tree was built.
    target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")

    if(BOT_WARNINGS)
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
            $<$<BOOL:${BOT_WARNINGS_AS_ERRORS}>:-Werror>)
    endif()

    # The fast preset's debug information: line tables, which each compiler
    # takes over the -g before it.
    if(BOT_EDIT_LOOP)
        target_compile_options(${target} PRIVATE
            $<$<CONFIG:Debug>:$<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>>)
    endif()

    if(BOT_SANITIZE)
        set(sanitize -fsanitize=${BOT_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
        # A sanitized program exports every symbol, so libdpp's copies of
        # dpp::command_option run through the program's instrumented one,
        # and DPP 10.0.28 copies options whose focused flag it left unset
        # (those it reads from an autocomplete): a bool check would stop
        # every test of one at DPP's fault, not the program's.
        if(BOT_SANITIZE MATCHES "undefined")
            list(APPEND sanitize -fno-sanitize=bool)
        endif()
        target_compile_options(${target} PRIVATE ${sanitize})
        target_link_options(${target} PRIVATE ${sanitize})
    endif()

    if(BOT_HARDENING)
        target_compile_options(${target} PRIVATE -fstack-protector-strong)
        if(_bot_fortify)
            # glibc fortifies only optimised code and warns otherwise.
            target_compile_definitions(${target} PRIVATE
                $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
        endif()
        target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
    endif()
endfunction()
