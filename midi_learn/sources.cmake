target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ControllerSheet.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ControllerSheetLayout.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ControllerSheetList.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ControllerTree.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MidiDeviceBackend.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MidiDevices.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MidiLearn.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SheetStyle.cpp")
