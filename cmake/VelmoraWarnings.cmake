# The project's own code builds without warnings, and a warning fails the
# build: every own target links velmora_own_warnings. JUCE and the other
# libraries keep their own flags (they are compiled in their own targets).

option (VELMORA_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" ON)

add_library (velmora_own_warnings INTERFACE)

if (VELMORA_WARNINGS_AS_ERRORS)
    target_compile_options (velmora_own_warnings INTERFACE
        $<$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>>:-Werror>)
endif()
