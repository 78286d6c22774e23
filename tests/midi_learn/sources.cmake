target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ControllerSheetTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ControllerSheetWindowTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MappingNumbersTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MidiDevicesTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MidiLearnEngineTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MidiLearnLifecycleTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SheetStyleTest.cpp")
