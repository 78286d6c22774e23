target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/SpectrumDisplayTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SpectrumInteractionTest.cpp")
