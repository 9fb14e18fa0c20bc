# Warnings are errors on our own targets only; third-party headers come in as SYSTEM.
function(vexlor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                             -Wformat=2)
    # Errors in the normal builds (the test command builds Release with them). Sanitizer
    # instrumentation makes GCC's flow analysis report uninitialised values inside libstdc++ that
    # are not there, so those builds show warnings without stopping on them.
    if(VEXLOR_SANITIZE STREQUAL "")
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # GCC 12 at -O2/-O3 reports std::string concatenation and std::vector insertion inside
    # libstdc++ as overlapping or out-of-bounds copies (known false positives of that release).
    # The checks stay on for other compilers; the sanitizer builds check real bounds at run time.
    set(gcc12 $<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>)
    target_compile_options(${target} PRIVATE
        $<${gcc12}:-Wno-restrict> $<${gcc12}:-Wno-array-bounds>
        $<${gcc12}:-Wno-stringop-overflow> $<${gcc12}:-Wno-stringop-overread>)
endfunction()
