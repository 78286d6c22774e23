target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/AnalyserFifo.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BandDynamics.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BandDynamicsBank.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BandDynamicsKernelAvx2.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CrossoverNetwork.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CrossoverNetworkAvx2.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DspEngine.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Exciter.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HalfBandOversampler.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicShaper.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicShaperAvx2.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicsEngine.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SimdDispatch.cpp")

# The AVX2 forms of the band dynamics, the crossover and the shaper, chosen at
# run time on a CPU that has AVX2. No fused multiply-add and no contraction,
# so they compute the same bits as the SSE forms.
set_property (SOURCE "${CMAKE_CURRENT_LIST_DIR}/BandDynamicsKernelAvx2.cpp" "${CMAKE_CURRENT_LIST_DIR}/CrossoverNetworkAvx2.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicShaperAvx2.cpp"
    APPEND PROPERTY COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-mavx2;-mno-fma;-ffp-contract=off>")

# The shaper's clamp only vectorises when the compiler may ignore floating-point
# exception flags, which nothing here reads; the results are the same. Both of
# the shaper's forms are built so.
set_property (SOURCE "${CMAKE_CURRENT_LIST_DIR}/HarmonicShaper.cpp" "${CMAKE_CURRENT_LIST_DIR}/HarmonicShaperAvx2.cpp"
    APPEND PROPERTY COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-fno-trapping-math>")
