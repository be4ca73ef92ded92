# The program icon, drawn in packaging/icons/quillon-configurator.svg and rendered to PNG by
# packaging/icons/render.sh, embedded into a target as the resources :/icons/*.png.
set(QUILLON_ICON_SIZES 16 24 32 48 64 128 256)

function(quillon_add_icons target)
    set(files "")
    foreach(size IN LISTS QUILLON_ICON_SIZES)
        list(APPEND files "${CMAKE_SOURCE_DIR}/packaging/icons/quillon-configurator-${size}.png")
    endforeach()
    qt_add_resources(${target} quillon_icons PREFIX /icons
                     BASE "${CMAKE_SOURCE_DIR}/packaging/icons" FILES ${files})
endfunction()
