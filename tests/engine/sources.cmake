target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/EngineSettingsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GuardedUndoTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterLayoutTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ProcessorBasicsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ProcessorLifecycleTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ProcessorProgramsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ProcessorSlotsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ProcessorStateTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StateFormatTest.cpp")
