# Build settings shared by every target of the project: language level, warnings,
# Qt's strict defines and the optional sanitizers.
add_library(quillon_build_settings INTERFACE)
target_compile_features(quillon_build_settings INTERFACE cxx_std_20)
target_compile_options(quillon_build_settings INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(quillon_build_settings INTERFACE
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QT_DISABLE_DEPRECATED_UP_TO=0x060000)

if(QUILLON_WERROR)
    target_compile_options(quillon_build_settings INTERFACE -Werror)
endif()

# Hardening as Debian builds its packages: relocations read-only after start and bound at once;
# in optimised builds without the sanitizers, checked C library calls and stack protection.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(quillon_build_settings INTERFACE -Wl,-z,relro -Wl,-z,now)
    if(NOT QUILLON_SANITIZE)
        set(hardening -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
        target_compile_options(quillon_build_settings INTERFACE
            "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${hardening}>")
    endif()
endif()

if(QUILLON_SANITIZE)
    target_compile_options(quillon_build_settings INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(quillon_build_settings INTERFACE -fsanitize=address,undefined)
endif()

if(QUILLON_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QUILLON_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    # Coverage for the fuzzer in every library; only the fuzz targets link libFuzzer's main.
    target_compile_options(quillon_build_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()
