target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/AnalyserFifo.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BandDynamics.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CrossoverNetwork.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DspEngine.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Exciter.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HalfBandOversampler.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicShaper.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicsEngine.cpp")

# The shaper's clamp only vectorises when the compiler may ignore floating-point
# exception flags, which nothing here reads; the results are the same.
set_source_files_properties ("${CMAKE_CURRENT_LIST_DIR}/HarmonicShaper.cpp"
    PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-fno-trapping-math>")
