target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/FactoryPresetTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ShownPresetTest.cpp")
