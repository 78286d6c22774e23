target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/EditorSize.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SharedSettings.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SharedSettingsFile.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ShortcutList.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ShortcutSheet.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TooltipCardLookAndFeel.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TooltipCardWindow.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TooltipHost.cpp")
