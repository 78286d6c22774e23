target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/EditorActionsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorControlsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorInputTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorPaintingTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorPresetBoxTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorWindowTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/KeyTraysTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LargeWindowTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PrecisionKnobTest.cpp")
