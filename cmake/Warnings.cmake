# Warnings are errors on our own targets only; third-party headers come in as SYSTEM.
function(vexlor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                             -Wformat=2 -Werror)
    # GCC 12 reports std::string concatenation at -O2 as an overlapping memcpy (a known false
    # positive of that release inside libstdc++); the check stays on for other compilers.
    target_compile_options(${target} PRIVATE
        $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()
