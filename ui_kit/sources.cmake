target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/EditorSize.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SharedSettings.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SharedSettingsFile.cpp")
