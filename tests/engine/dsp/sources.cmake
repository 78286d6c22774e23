target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/AnalyserFifoTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BandDynamicsBankTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BandDynamicsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DspEngineTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CrossoverNetworkTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ExciterTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HalfBandOversamplerTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicShaperTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicsEngineTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicsProcessingTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SampleDelayTest.cpp")
