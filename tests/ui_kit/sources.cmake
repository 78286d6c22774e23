target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ControlFeelTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ControllerLinkTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorSizeTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FeelSliderTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FrameWatchdogTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GestureCoalescerTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PaintedRunsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterValueEntryTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/RendererChoiceTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SharedSettingsFileTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SharedSettingsProcessTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ShortcutSheetTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TooltipCardTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TooltipPlacementTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TooltipWindowTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TreeXmlWriterTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/UntrustedJsonTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/UntrustedXmlTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/WindowSystemEventsTest.cpp")

# The other process of the settings tests that need two.
add_executable (velmora_settings_process "${CMAKE_CURRENT_LIST_DIR}/SettingsProcessMain.cpp")
target_link_libraries (velmora_settings_process PRIVATE velmora_core velmora_own_warnings)
add_dependencies (velmora_tests velmora_settings_process)
target_compile_definitions (velmora_tests PRIVATE
    VELMORA_SETTINGS_PROCESS="$<TARGET_FILE:velmora_settings_process>")
