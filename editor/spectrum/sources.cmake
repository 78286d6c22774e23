target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/SpectrumAnalyser.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SpectrumBackground.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SpectrumCrossoverDisplay.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SpectrumInteraction.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SpectrumPainting.cpp")
