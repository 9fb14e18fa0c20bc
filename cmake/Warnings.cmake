# Warnings are errors on our own targets only; third-party headers come in as SYSTEM.
function(vexlor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                             -Wformat=2 -Werror)
endfunction()
