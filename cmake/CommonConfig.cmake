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

if(QUILLON_SANITIZE)
    target_compile_options(quillon_build_settings INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(quillon_build_settings INTERFACE -fsanitize=address,undefined)
endif()
