target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/AtomicFileWriterTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FactoryPresetTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetCaptureTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetComboBoxTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetManagerTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetStoreTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetTextTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ShownPresetTest.cpp")
