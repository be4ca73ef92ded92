# Makes a command's manual page from its program's --help and --version with help2man, at build
# time, so that the page always says what the program does.
# cmake -DHELP2MAN=… -DPROGRAM=<executable> -DCOMMAND=<command name> -DSUMMARY=<one line>
#       -DSOURCE=<"Quillon 2.001"> -DPAGE_TEXT=<the page's own sections, a help2man include file>
#       -DINCLUDE=<generated include file: SEE ALSO> -DOUTPUT=<page.1.gz>
#       -P ManualPage.cmake
get_filename_component(program_name "${PROGRAM}" NAME)
get_filename_component(work "${OUTPUT}" DIRECTORY)
set(wrapper "${work}/${COMMAND}.help")

# The page is about the command, so the wrapper runs the program through a link of the command's
# name and says the command's name where the program says its own, but not in a file name the
# program reads (Ethernet_Update.xml). help2man takes a synopsis only from the "Usage:" line and
# from lines that begin with "or:": the usage's further lines (7 blanks and the name) become "or:"
# lines, and a usage line that goes on over several lines is joined into one first. Paragraphs
# on the exit codes move to the end, under "*Exit status*", which help2man makes a section.
set(link "${work}/${COMMAND}")
file(CREATE_LINK "${PROGRAM}" "${link}" SYMBOLIC)
file(WRITE "${wrapper}" "#!/bin/sh
\"${link}\" \"$@\" 2>/dev/null | sed -e 's/${program_name}\\.\\([a-z]\\)/@FILE@\\1/g' \\
    -e 's/${program_name}/${COMMAND}/g' -e 's/@FILE@/${program_name}./g' | awk '
    function flush() {
        if (paragraph == \"\") return
        if (paragraph ~ /^(Station e|E)xit (codes|status)/) exits = exits paragraph \"\\n\\n\"
        else printf \"%s\\n\", paragraph
        paragraph = \"\"
    }
    /^Usage: / { usage = 1 }
    usage && /^       ${COMMAND} / { paragraph = paragraph \"\\n  or:  \" substr($0, 8); next }
    usage && /^[[:space:]]+[^[:space:]]/ && paragraph != \"\" {
        sub(/^[[:space:]]+/, \"\"); paragraph = paragraph \" \" $0; next
    }
    usage && !/^Usage: / { usage = 0 }
    /^$/ { flush(); print; next }
    { paragraph = paragraph == \"\" ? $0 : paragraph \"\\n\" $0 }
    END { flush(); if (exits != \"\") printf \"\\n*Exit status*\\n%s\", exits }'
")
file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# A sanitized build's leak report at exit is not part of the page.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(
    COMMAND "${HELP2MAN}" --no-info --section 1 --name "${SUMMARY}" --source "${SOURCE}"
            --manual "User Commands" --include "${PAGE_TEXT}" --include "${INCLUDE}"
            --output "${work}/${COMMAND}.1"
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
