target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/AnalyserFifo.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DspEngine.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Exciter.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicShaper.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HarmonicsEngine.cpp")
