# Makes a command's manual page from its program's --help and --version with help2man, at build
# time, so that the page always says what the program does.
# cmake -DHELP2MAN=… -DPROGRAM=<executable> -DCOMMAND=<command name> -DSUMMARY=<one line>
#       -DSOURCE=<"Quillon 2.001"> -DINCLUDE=<help2man include file> -DOUTPUT=<page.1.gz>
#       -P ManualPage.cmake
get_filename_component(program_name "${PROGRAM}" NAME)
get_filename_component(work "${OUTPUT}" DIRECTORY)
set(wrapper "${work}/${COMMAND}.help")

# The page is about the command, so the wrapper says the command's name where the program says
# its own, but not in a file name the program reads (Ethernet_Update.xml), and turns the usage's
# further lines into help2man's "or:" lines (each a synopsis).
file(WRITE "${wrapper}" "#!/bin/sh
\"${PROGRAM}\" \"$@\" 2>/dev/null | sed -e 's/${program_name}\\.\\([a-z]\\)/@FILE@\\1/g' \\
    -e 's/${program_name}/${COMMAND}/g' -e 's/@FILE@/${program_name}./g' \\
    -e 's/^       ${COMMAND} /  or:  ${COMMAND} /'
")
file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# A sanitized build's leak report at exit is not part of the page.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(
    COMMAND "${HELP2MAN}" --no-info --section 1 --name "${SUMMARY}" --source "${SOURCE}"
            --manual "User Commands" --include "${INCLUDE}" --output "${work}/${COMMAND}.1"
            "${wrapper}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed for ${COMMAND} (${PROGRAM})")
endif()
# gzip -9n: the best compression, and no name or time stamp, so that the file is reproducible.
execute_process(COMMAND gzip -9nf "${work}/${COMMAND}.1" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed for ${COMMAND}")
endif()
