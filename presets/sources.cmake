target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/AtomicFileWriter.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FactoryPreset.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FileMover.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PathText.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetCapture.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetFileNames.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetFolders.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetStore.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetText.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ShownPreset.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SiblingFile.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/UserFile.cpp")
